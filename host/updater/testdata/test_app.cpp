// Prints <bundle>/Contents/Resources/version.txt, found from this program's own place in
// <bundle>/Contents/MacOS.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

// Resolves its own file through /proc/self/exe rather than argv[0], so the text it prints belongs
// to the bundle it was started from; 2 means the link was unreadable, 3 that version.txt would not
// open.
int main() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  std::string path(self, static_cast<std::size_t>(n));
  path = path.substr(0, path.rfind('/')) + "/../Resources/version.txt";
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return 3;
  char buffer[256];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, got, stdout);
  std::fclose(in);
  return 0;
}
