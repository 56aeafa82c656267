#pragma once
// One pixel of a cairo ARGB32 surface from straight-alpha samples.
#include <cstdint>

namespace tarnwick::raster::detail {

// Premultiplied with rounding, (c * a + 127) / 255, as every decode path premultiplies.
inline std::uint32_t argbPixel(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  if (a != 255) {
    r = (r * a + 127) / 255;
    g = (g * a + 127) / 255;
    b = (b * a + 127) / 255;
  }
  return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace tarnwick::raster::detail
