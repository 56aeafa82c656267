#pragma once
// Revealing a file in the desktop's file manager: the freedesktop FileManager1 "ShowItems"
// call on the session bus, else the containing folder opened with its default application.
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::host::platform {

// Nothing on success; otherwise the text of the last failure.
std::optional<std::string> revealInFileManager(const std::filesystem::path& file,
                                               const std::optional<std::string>& path);

}  // namespace tarnwick::host::platform
