#include "core/raster/png_rgb_decoder.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "core/image/engine.h"
#include "core/png/plain_png.h"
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
  const int threads =
      std::clamp(int(std::thread::hardware_concurrency()), 1, std::clamp(height / 64, 1, 16));
  auto work = [&](int part) {
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    for (int y = height * part / threads; y < height * (part + 1) / threads; ++y) {
      png->row(y, row.data());
      auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * stride);
      const std::uint8_t* p = row.data();
      for (std::int64_t x = 0; x < w; ++x, p += 4) out[x] = argbPixel(p[0], p[1], p[2], p[3]);
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int part = 1; part < threads; ++part) helpers.emplace_back(work, part);
    work(0);
  }
  cairo_surface_mark_dirty(s);
  return surface;
}

}  // namespace tarnwick::raster::detail
