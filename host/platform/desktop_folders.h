#pragma once
// Desktop folders as the user's session defines them (XDG user dirs).
#include <filesystem>

namespace tarnwick::host::platform {

// The user's Downloads folder, or empty when the session defines none.
std::filesystem::path userDownloadFolder();

}  // namespace tarnwick::host::platform
