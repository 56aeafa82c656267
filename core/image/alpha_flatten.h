#pragma once
// Transparency for outputs that cannot hold it (internal to core/image). Include standard
// headers before this one (see magick_io.h).
#include <string_view>

#include "core/image/magick_io.h"

namespace tarnwick::image::detail {

// True for the engine formats whose writer drops the alpha channel ("JPEG").
bool writerDropsAlpha(std::string_view magickFormat);

// Composites the image onto white (out = a·c + (1 − a)·white, in the image's own colour space
// and depth) and drops its alpha channel; an image without alpha is left as it is. Without
// this a JPEG writer keeps the colour hidden under transparent pixels. Throws ImageError.
void flattenOntoWhite(Magick::Image& image);

}  // namespace tarnwick::image::detail
