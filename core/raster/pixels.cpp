/*
 * Reads cairo's premultiplied ARGB32 pixels for the encoders, testing for full opacity or turning
 * them into straight RGB or RGBA bytes. isOpaque and straightRgba flush the surface before going
 * through rowOf, whereas unpremultiplyRow works on a bare row whose owner must have flushed it.
 */
#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {
namespace {

const std::uint32_t* rowOf(const Surface& surface, int y) {
  cairo_surface_t* s = surface.cairoSurface();
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                std::size_t(y) * cairo_image_surface_get_stride(s));
}

// Rounds to nearest by adding half the divisor: c = 64 with a = 128 gives (16320 + 64) / 128 =
// 128. a must not be 0, and c must not exceed a or the result would not fit a byte.
inline std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>((c * 255 + a / 2) / a);
}

}  // namespace

bool isOpaque(const Surface& surface) {
  cairo_surface_flush(surface.cairoSurface());
  const int w = surface.width();
  for (int y = 0; y < surface.height(); ++y) {
    const std::uint32_t* row = rowOf(surface, y);
    // ANDing a whole row keeps the top byte at 0xff just when every alpha in it is 255, so one
    // test per row is enough.
    std::uint32_t all = 0xff000000u;
    for (int x = 0; x < w; ++x) all &= row[x];
    if ((all & 0xff000000u) != 0xff000000u) return false;
  }
  return true;
}

void unpremultiplyRow(const std::uint32_t* argb, int width, bool withAlpha, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = argb[x];
    const std::uint32_t a = p >> 24;
    std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    // Alpha 255 needs no change and alpha 0 would divide by zero; both keep their colour bytes as
    // stored.
    if (a != 255 && a != 0) {
      r = unpremultiply(r, a);
      g = unpremultiply(g, a);
      b = unpremultiply(b, a);
    }
    *out++ = static_cast<std::uint8_t>(r);
    *out++ = static_cast<std::uint8_t>(g);
    *out++ = static_cast<std::uint8_t>(b);
    if (withAlpha) *out++ = static_cast<std::uint8_t>(a);
  }
}

Bytes straightRgba(const Surface& surface) {
  cairo_surface_flush(surface.cairoSurface());
  const int w = surface.width();
  const int h = surface.height();
  Bytes out(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    unpremultiplyRow(rowOf(surface, y), w, true, &out[std::size_t(y) * w * 4]);
  return out;
}

}  // namespace tarnwick::raster::detail
