#pragma once
// Media types as the desktop names them (the shared MIME database), from the name alone.
#include <string>

namespace tarnwick::host::platform {

// "photo.JPG" -> "image/jpeg"; empty when the name says nothing (the file is not read).
std::string mediaTypeForName(const std::string& name);

}  // namespace tarnwick::host::platform
