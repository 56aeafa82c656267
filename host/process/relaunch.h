#pragma once
// Starting the program again ("plugin:process|restart", and after an update installed a new
// bundle).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

// The CFBundleExecutable value of an Info.plist text, or nullopt.
std::optional<std::string> bundleExecutable(std::string_view plist);

struct LaunchCommand {
  std::filesystem::path executable;
  std::vector<std::string> args;  // after the program path
};

// Inside X.app/Contents/MacOS/: the executable the bundle's Contents/Info.plist names (no
// arguments); otherwise the running executable with its own arguments.
LaunchCommand relaunchCommand(const std::filesystem::path& runningExecutable,
                              const std::vector<std::string>& args);

// Starts the command detached with the given environment ("NAME=value" strings, see
// PathRepair::environment); throws std::runtime_error with the reason.
void spawnDetached(const LaunchCommand& command, std::vector<std::string> environment);

// The running executable's path (/proc/self/exe).
std::filesystem::path currentExecutable();

}  // namespace tarnwick::host
