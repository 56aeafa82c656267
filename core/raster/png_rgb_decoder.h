#pragma once
// The quickest path of the PNG fast path (internal to core/raster): the files core/png's
// plain reader takes (8-bit RGB, RGBA, grey with alpha, grey and palette of 1 to 8 bits)
// straight into a surface. Any other file, or anything out of the ordinary in this one,
// returns nullopt for libpng's path.
#include <cstdint>
#include <optional>
#include <span>

#include "core/raster/surface.h"

namespace tarnwick::raster::detail {

std::optional<Surface> decodeRgbPng(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::raster::detail
