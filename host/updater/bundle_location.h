#pragma once
// Where the running program's application bundle is: <bundle>/Contents/MacOS/<executable>.
#include <filesystem>
#include <optional>

namespace tarnwick::updater {

// The bundle folder of an executable that lies in "Contents/MacOS" of a bundle, or nothing.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

}  // namespace tarnwick::updater
