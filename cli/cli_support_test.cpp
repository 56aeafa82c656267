// writeOutput: every written file, spooled or not, gets the mode of a new file.
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/cli_support.h"

namespace tarnwick::cli {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A spool file as the worker makes one: private to its owner.
fs::path makeSpool(const fs::path& dir, const std::string& text) {
  std::string pattern = (dir / "spool-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
  return pattern;
}

TEST(WriteOutput, EveryOutputGetsTheModeOfANewFile) {
  char pattern[] = "/tmp/tarnwick-cli-support-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path out = fs::path(pattern) / "out";
  // /dev/shm is another file system: the spool file is copied instead of renamed.
  const fs::path otherFs = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::path(pattern);
  struct Case {
    mode_t umask;
    const char* source;  // "spool here", "spool elsewhere" or "bytes"
  };
  const Case cases[] = {
      {022, "spool here"},      {027, "spool here"}, {022, "spool elsewhere"},
      {002, "spool elsewhere"}, {022, "bytes"},      {027, "bytes"},
  };
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    ::umask(c.umask);
    const std::string source = c.source;
    worker::OutputFile file;
    file.name = "result.pdf";
    file.mediaType = "application/pdf";
    if (source == "bytes") {
      file.bytes = {'%', 'P', 'D', 'F'};
    } else {
      file.spoolPath = makeSpool(source == "spool here" ? fs::path(pattern) : otherFs, "%PDF");
      ASSERT_EQ(modeOf(file.spoolPath), 0600u);
    }
    const fs::path spool = file.spoolPath;
    const fs::path written = writeOutput(out, std::move(file), spool.parent_path());
    EXPECT_EQ(modeOf(written), 0666u & ~c.umask) << source << " umask " << std::oct << c.umask;
    EXPECT_EQ(readText(written), "%PDF") << source;
    if (!spool.empty()) {
      EXPECT_FALSE(fs::exists(spool)) << source;
    }
  }
  ::umask(saved);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace tarnwick::cli
