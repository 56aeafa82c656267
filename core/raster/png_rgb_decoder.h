#pragma once
// The quickest path of the PNG fast path (internal to core/raster): plain non-interlaced
// files of 8-bit RGB, RGBA or grey with alpha, grey or palette of 1 to 8 bits (with palette
// transparency), the usual output of cameras, screenshots and editors, are inflated by
// libdeflate (several times zlib's speed) and unfiltered here. Any other file, or anything
// out of the ordinary in this one (a bad checksum, an unknown critical chunk, a colour key, a
// palette index past the palette, an orientation, data of the wrong length), returns nullopt
// for libpng's path.
#include <cstdint>
#include <optional>
#include <span>

#include "core/raster/surface.h"

namespace tarnwick::raster::detail {

std::optional<Surface> decodeRgbPng(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::raster::detail
