#include "core/raster/png_rgb_decoder.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/image/engine.h"
#include "core/png/plain_png.h"
#include "core/png/thread_budget.h"
#include "core/raster/argb_pixel.h"

namespace tarnwick::raster::detail {

std::optional<Surface> decodeRgbPng(std::span<const std::uint8_t> bytes) {
  // A size beyond the surface's is refused before any pixel is allocated.
  const auto png =
      png::PlainPng::read(bytes, std::min<std::int64_t>(image::kLimits.maxSide, kMaxSurfaceSide),
                          std::min<std::int64_t>(image::kLimits.maxArea, kMaxSurfacePixels));
  if (!png) return std::nullopt;
  const std::int64_t w = png->width();
  Surface surface(png->width(), png->height());
  cairo_surface_t* s = surface.cairoSurface();
  cairo_surface_flush(s);
  unsigned char* pixels = cairo_image_surface_get_data(s);
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(s));
  // Rows are independent once unfiltered: they are premultiplied into the surface (and its
  // fresh pages touched) on several threads.
  const int height = png->height();
  constexpr int kRowsATurn = 64;
  std::atomic<int> nextRow{0};
  png::detail::runOnThreads(std::clamp(height / kRowsATurn, 1, 16), [&] {
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    for (int y0; (y0 = nextRow.fetch_add(kRowsATurn)) < height;) {
      for (int y = y0; y < std::min(height, y0 + kRowsATurn); ++y) {
        png->row(y, row.data());
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * stride);
        const std::uint8_t* p = row.data();
        for (std::int64_t x = 0; x < w; ++x, p += 4) out[x] = argbPixel(p[0], p[1], p[2], p[3]);
      }
    }
  });
  cairo_surface_mark_dirty(s);
  return surface;
}

}  // namespace tarnwick::raster::detail
