#include "core/raster/quarter_turn.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/png/thread_budget.h"

namespace tarnwick::raster::detail {
namespace {

// Tiles of this many pixels a side keep the source's cache lines in use while a column of
// it becomes a row of the output.
constexpr int kTile = 32;

struct Mapping {
  int w, h, outW, outH, rotation;
  bool flipH, flipV;
  // The source pixel drawn at output pixel (ox, oy), in doubled coordinates about the
  // centres so that odd sides stay exact.
  std::pair<int, int> source(int ox, int oy) const {
    const int a = 2 * ox + 1 - outW, b = 2 * oy + 1 - outH;
    int x = a, y = b;
    switch (rotation) {
      case 90:
        x = b, y = -a;
        break;
      case 180:
        x = -a, y = -b;
        break;
      case 270:
        x = -b, y = a;
        break;
    }
    if (flipH) x = -x;
    if (flipV) y = -y;
    return {(x + w - 1) / 2, (y + h - 1) / 2};
  }
};

}  // namespace

Surface quarterTurned(const Surface& image, int rotation, bool flipHorizontal, bool flipVertical) {
  const int w = image.width(), h = image.height();
  const bool quarter = rotation == 90 || rotation == 270;
  Surface out(quarter ? h : w, quarter ? w : h);
  const Mapping m{w, h, out.width(), out.height(), rotation, flipHorizontal, flipVertical};
  cairo_surface_t* src = image.cairoSurface();
  cairo_surface_t* dst = out.cairoSurface();
  cairo_surface_flush(src);
  cairo_surface_flush(dst);
  const auto* in = cairo_image_surface_get_data(src);
  auto* outData = cairo_image_surface_get_data(dst);
  const std::ptrdiff_t inStride = cairo_image_surface_get_stride(src) / 4;
  const std::ptrdiff_t outStride = cairo_image_surface_get_stride(dst) / 4;
  const auto* inPx = reinterpret_cast<const std::uint32_t*>(in);
  auto* outPx = reinterpret_cast<std::uint32_t*>(outData);
  // The source offset is affine in (ox, oy): its steps along each output axis.
  auto offset = [&](int ox, int oy) {
    const auto [sx, sy] = m.source(ox, oy);
    return std::ptrdiff_t(sy) * inStride + sx;
  };
  const std::ptrdiff_t origin = offset(0, 0);
  const std::ptrdiff_t stepX = m.outW > 1 ? offset(1, 0) - origin : 0;
  const std::ptrdiff_t stepY = m.outH > 1 ? offset(0, 1) - origin : 0;
  const int bands = (m.outH + kTile - 1) / kTile;
  std::atomic<int> nextBand{0};
  png::detail::runOnThreads(std::min(16, bands), [&] {
    for (int band; (band = nextBand.fetch_add(1)) < bands;) {
      const int y0 = band * kTile, y1 = std::min(m.outH, y0 + kTile);
      for (int x0 = 0; x0 < m.outW; x0 += kTile) {
        const int x1 = std::min(m.outW, x0 + kTile);
        for (int oy = y0; oy < y1; ++oy) {
          std::uint32_t* row = outPx + std::ptrdiff_t(oy) * outStride;
          const std::uint32_t* s = inPx + origin + std::ptrdiff_t(oy) * stepY;
          for (int ox = x0; ox < x1; ++ox) row[ox] = s[std::ptrdiff_t(ox) * stepX];
        }
      }
    }
  });
  cairo_surface_mark_dirty(dst);
  return out;
}

}  // namespace tarnwick::raster::detail
