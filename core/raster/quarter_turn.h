#pragma once
// Quarter turns and flips of a surface, pixel for pixel (internal to core/raster).
#include "core/raster/surface.h"

namespace tarnwick::raster::detail {

// The surface turned clockwise by rotation (0, 90, 180 or 270 degrees) after flipping it
// left-right (flipHorizontal) and top-bottom (flipVertical): the drawing of the surface
// through that transform about its centre, done as a copy of pixels on several threads.
Surface quarterTurned(const Surface& image, int rotation, bool flipHorizontal, bool flipVertical);

}  // namespace tarnwick::raster::detail
