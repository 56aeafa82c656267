#include "host/updater/privileged_mover.h"

#include <random>

namespace tarnwick::updater {

const char* replaceFolderScript() {
  return "mv -f -- \"$1\" \"$3\" || exit 1\n"
         "if mv -f -- \"$2\" \"$1\"; then rm -rf -- \"$3\"; exit 0; fi\n"
         "mv -f -- \"$3\" \"$1\"\n"
         "exit 1\n";
}

std::filesystem::path asidePathFor(const std::filesystem::path& target) {
  std::random_device random;
  const auto tag = std::to_string(random()) + std::to_string(random());
  return target.parent_path() / ("." + target.filename().string() + ".replaced-" + tag);
}

std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace tarnwick::updater
