#pragma once
// Revealing a file in the desktop's file manager: the freedesktop FileManager1 "ShowItems"
// call on the session bus, else the containing folder opened with its default application.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::host::platform {

// Shows files (all in one folder) selected in one file manager window; nothing on success,
// otherwise the text of the last failure.
std::optional<std::string> revealInFileManager(const std::vector<std::filesystem::path>& files,
                                               const std::optional<std::string>& path);

}  // namespace tarnwick::host::platform
