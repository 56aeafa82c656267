#pragma once
// Engine images written as PNG by core/png's writer (internal to core/image): the engine
// supplies the pixels and the metadata chunks it would write itself. Include standard
// headers before this one (see magick_io.h).
#include <cstdint>
#include <vector>

#include "core/image/magick_io.h"
#include "core/png/png_encoder.h"

namespace tarnwick::image::detail {

// The image as PNG at the engine's PNG quality (1..100: zlib level and filter). Keeps what
// the engine's own PNG writer keeps: 16 bits where a sample needs them, alpha where a pixel
// is not opaque, the colour profile, gamma and chromaticities, resolution, background,
// EXIF, comments and text properties. Throws ImageError.
std::vector<std::uint8_t> writePng(Magick::Image& image, int quality);

// writePng for pixels that come from elsewhere: the metadata chunks are those the engine
// writes for `metadataOf` (an image of any size with the attributes of the pixels' source).
std::vector<std::uint8_t> writePngRows(const png::RgbaRows& rows, const Magick::Image& metadataOf,
                                       int quality);

}  // namespace tarnwick::image::detail
