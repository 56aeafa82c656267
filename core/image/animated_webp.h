#pragma once
// The animated WebP writer (internal to core/image): the engine's own gives each frame the
// next frame's duration and drops the loop count. Include standard headers before this one
// (see magick_io.h).
#include <cstdint>
#include <vector>

#include "core/image/magick_io.h"

namespace tarnwick::image::detail {

// The frames (each the whole canvas, as coalesced) with their delays and the first frame's
// loop count, lossy at quality (1..100, the engine's WebP meaning). Throws ImageError.
std::vector<std::uint8_t> encodeAnimatedWebp(std::vector<Magick::Image>& frames, int quality);

}  // namespace tarnwick::image::detail
