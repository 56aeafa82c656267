#pragma once
// The policy sent with every reply of the app's scheme.
#include <string>

#include "host/assets/asset_table.h"

namespace tarnwick::host::platform {

// The page's own scheme for scripts, styles, images and calls; blob: and data: for images
// (and fonts) only; nothing remote, no frames, no plugins. Inline scripts of the boot page
// (the pre-paint theme script) are admitted by their hashes.
std::string contentSecurityPolicy(const std::string& scheme, const AssetTable& assets);

}  // namespace tarnwick::host::platform
