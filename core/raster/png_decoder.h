#pragma once
// Fast path of the decoder for plain PNG files (internal to core/raster): libpng decodes
// straight into the surface. Only clean, non-interlaced 8-bit-or-less files without an
// orientation take it; anything else (16 bits, interlacing, an eXIf chunk, a size beyond
// the limits, any libpng warning or error, a file that is not a PNG) returns nullopt and
// the caller goes through the image engine, which gives those their proper result or error.
#include <cstdint>
#include <optional>
#include <span>

#include "core/raster/surface.h"

namespace tarnwick::raster::detail {

std::optional<Surface> decodePngFast(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::raster::detail
