#pragma once
// What the update service knows about the platform it was built for.
#include <string>

namespace tarnwick::updater {

// The operating-system word of the build: "linux", "darwin", ...
std::string targetOsWord();
// The architecture word of the build: "x86_64", "aarch64", ...
std::string targetArchWord();
// The key of this build in a manifest's `platforms` object: "linux-x86_64".
std::string platformKey();

}  // namespace tarnwick::updater
