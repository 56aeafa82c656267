#pragma once
// The files a launch names: plain paths (a relative one is taken from the launching
// process's working folder) and local file:// URIs, as a terminal or a file manager passes
// them. Options, the program's own links and other URIs name no file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

// The local path of a file URI ("file:///a%20b", "file://localhost/a", "file:/a"); nullopt
// for another host, a relative or malformed one, an encoded "/" or NUL, a query or fragment.
std::optional<std::filesystem::path> fileUriPath(std::string_view uri);

// What one launch argument asks to open.
struct LaunchFile {
  std::filesystem::path path;  // empty when refused
  std::string shown;           // the argument as the user would recognise it
  std::string refusal;         // why nothing can be opened from it; empty when path is set
};

// The files of a launch's arguments (program path first), in order. isOwnLink tells the
// program's deep links, which are left to the deep-link service; arguments starting with
// "-" are options until a "--".
std::vector<LaunchFile> launchFiles(const std::vector<std::string>& args,
                                    const std::filesystem::path& workingDirectory,
                                    const std::function<bool(std::string_view)>& isOwnLink);

}  // namespace tarnwick::host
