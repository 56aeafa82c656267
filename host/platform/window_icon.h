#pragma once
// The window's default icon: 32 x 32 raw RGBA pixels (4,096 bytes) made from icons/32x32.png.
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tarnwick::host::platform {

// A new reference, or nullptr when the build embedded no icon.
GdkPixbuf* windowIconPixbuf();

}  // namespace tarnwick::host::platform
