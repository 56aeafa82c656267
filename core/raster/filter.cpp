/*
 * Recolours a surface in place, pixel by pixel. Each visible pixel is unpremultiplied, sent
 * through a lookup table for brightness and contrast, then through up to two 3x3 matrices for
 * saturation and hue, and premultiplied again with its alpha unchanged. Values between the steps
 * are doubles clamped to 0..1 each time, so the order of the steps affects the result.
 */
#include "core/raster/filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tarnwick::raster {
namespace {

using Matrix = std::array<double, 9>;

// Each row sums to 1, so greys are kept. At s = 1 this is the identity; at s = 0 all three rows
// are 0.213, 0.715, 0.072 and the outputs are equal.
Matrix saturateMatrix(double s) {
  return {0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
          0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
          0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s};
}

Matrix hueRotateMatrix(double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  const double c = std::cos(a), s = std::sin(a);
  return {
      0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
      0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
      0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

void applyMatrix(const Matrix& m, double& r, double& g, double& b) {
  // All three sums are taken before r, g and b are overwritten, because these are references and
  // each sum needs the old values.
  const double nr = m[0] * r + m[1] * g + m[2] * b;
  const double ng = m[3] * r + m[4] * g + m[5] * b;
  const double nb = m[6] * r + m[7] * g + m[8] * b;
  r = clamp01(nr);
  g = clamp01(ng);
  b = clamp01(nb);
}

bool isWholeTurn(double degrees) { return std::fmod(degrees, 360.0) == 0; }

}  // namespace

bool FilterChain::isIdentity() const {
  return brightness == 1 && contrast == 1 && saturate == 1 && isWholeTurn(hueRotateDeg);
}

void applyFilter(Surface& surface, const FilterChain& chain) {
  if (chain.isIdentity()) return;
  // Brightness then contrast act on each component alone: one table for both.
  std::array<double, 256> perComponent{};
  // Brightness 0.5 with contrast 2 takes v = 204 from 0.8 to 0.4 and then to 0.3.
  for (int v = 0; v < 256; ++v) {
    double x = clamp01(v / 255.0 * chain.brightness);
    x = clamp01((x - 0.5) * chain.contrast + 0.5);
    perComponent[v] = x;
  }
  const bool saturate = chain.saturate != 1;
  const bool rotate = !isWholeTurn(chain.hueRotateDeg);
  const Matrix sat = saturateMatrix(chain.saturate);
  const Matrix hue = hueRotateMatrix(chain.hueRotateDeg);

  cairo_surface_t* s = surface.cairoSurface();
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < surface.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < surface.width(); ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      // Besides having no colour to change, alpha 0 would make straight divide by zero.
      if (a == 0) continue;
      auto straight = [a](std::uint32_t c) { return a == 255 ? c : (c * 255 + a / 2) / a; };
      double r = perComponent[std::min<std::uint32_t>(255, straight((p >> 16) & 0xff))];
      double g = perComponent[std::min<std::uint32_t>(255, straight((p >> 8) & 0xff))];
      double b = perComponent[std::min<std::uint32_t>(255, straight(p & 0xff))];
      if (saturate) applyMatrix(sat, r, g, b);
      if (rotate) applyMatrix(hue, r, g, b);
      // v is at most 1, so no component exceeds alpha, as premultiplied pixels require. With a =
      // 128, a stored 77 is read as 153, or 0.6, and if left unchanged goes back as 77.
      auto stored = [a](double v) {
        return static_cast<std::uint32_t>(std::lround(v * a));  // premultiplied 0..a
      };
      row[x] = a << 24 | stored(r) << 16 | stored(g) << 8 | stored(b);
    }
  }
  cairo_surface_mark_dirty(s);
}

}  // namespace tarnwick::raster
