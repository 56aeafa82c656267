#pragma once
// Test helpers: build small images on a surface, read pixels back (test code only).
#include <array>
#include <cstdint>
#include <vector>

#include "core/raster/canvas.h"
#include "core/raster/decode.h"
#include "core/raster/encode.h"

namespace tarnwick::raster::testing {

using Rgba = std::array<int, 4>;  // straight r, g, b, a

inline Rgba pixel(const Surface& s, int x, int y) {
  cairo_surface_flush(s.cairoSurface());
  const unsigned char* data = cairo_image_surface_get_data(s.cairoSurface());
  const int stride = cairo_image_surface_get_stride(s.cairoSurface());
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride)[x];
  const int a = int(p >> 24);
  auto straight = [a](int c) { return a == 0 ? 0 : (c * 255 + a / 2) / a; };
  return {straight(int((p >> 16) & 0xff)), straight(int((p >> 8) & 0xff)), straight(int(p & 0xff)),
          a};
}

inline std::vector<std::uint32_t> allPixels(const Surface& s) {
  std::vector<std::uint32_t> out;
  cairo_surface_flush(s.cairoSurface());
  const unsigned char* data = cairo_image_surface_get_data(s.cairoSurface());
  const int stride = cairo_image_surface_get_stride(s.cairoSurface());
  for (int y = 0; y < s.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    out.insert(out.end(), row, row + s.width());
  }
  return out;
}

inline std::vector<std::uint8_t> png(const Surface& s) {
  return encodeSurface(s, "image/png")->bytes;
}

// A w x h PNG of four coloured quadrants (red, green, blue, white), so turns and mirrors show.
inline std::vector<std::uint8_t> quadrantsPng(int w, int h) {
  Surface s(w, h);
  Canvas c(s);
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffffff"};
  for (int i = 0; i < 4; ++i) {
    c.setFillColor(colours[i]);
    c.fillRect(Rect{(i % 2) * w / 2.0, (i / 2) * h / 2.0, w / 2.0, h / 2.0});
  }
  c.setFillColor("#000000");
  c.fillRect(Rect{0, 0, 1, 1});  // a marker on the top-left pixel
  return png(s);
}

}  // namespace tarnwick::raster::testing
