/*
 * Finds the bundle around an executable from the shape of its path alone, and reads the bundle's
 * marker file to learn whether a package manager owns it.
 */
#include "host/updater/bundle_location.h"

#include <fstream>

namespace tarnwick::updater {

std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable) {
  if (executable.empty()) return std::nullopt;
  // This is purely textual: "..", "." and relative paths are resolved, symbolic links are not.
  const std::filesystem::path exe = std::filesystem::absolute(executable).lexically_normal();
  const std::filesystem::path macos = exe.parent_path();
  const std::filesystem::path contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  const std::filesystem::path bundle = contents.parent_path();
  // "/Contents/MacOS/app" has the right shape but would make the root folder the bundle.
  if (bundle.empty() || bundle == bundle.root_path()) return std::nullopt;
  return bundle;
}

std::optional<std::string> bundlePackageManager(const std::filesystem::path& bundle) {
  std::ifstream in(bundle / kPackageManagerFile);
  if (!in) return std::nullopt;
  std::string name;
  std::getline(in, name);
  // An empty first line still marks the bundle as managed; only a file that cannot be opened gives
  // nothing.
  return name.empty() ? "the system's package manager" : name;
}

}  // namespace tarnwick::updater
