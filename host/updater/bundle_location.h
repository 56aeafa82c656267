#pragma once
// Where the running program's application bundle is: <bundle>/Contents/MacOS/<executable>.
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::updater {

// The bundle folder of an executable that lies in "Contents/MacOS" of a bundle, or nothing.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

// The bundle file a system package writes to name the package manager that owns the bundle.
inline constexpr const char* kPackageManagerFile = "Contents/Resources/package-manager";

// The package manager that installed the bundle (the first line of kPackageManagerFile), or
// nothing for a bundle the program updates itself. Files a package manager owns are never
// replaced by the updater: the next package brings the new version.
std::optional<std::string> bundlePackageManager(const std::filesystem::path& bundle);

}  // namespace tarnwick::updater
