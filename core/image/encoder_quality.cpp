#include "core/image/encoder_quality.h"

#include <algorithm>
#include <span>

namespace tarnwick::image {
namespace {

struct Point {
  int user, encoder;
};

// Straight lines between the points. 90, the default, is the libheif tools' own default
// (50): a plain JPEG's HEIC or AVIF is then heif-enc's file byte for byte (five Debian
// wallpapers, bench/image/README.md). AVIF's former 80 made them 2.4-6.9x heif-enc's size.
constexpr Point kHeic[] = {{0, 1}, {90, 50}, {100, 100}};
constexpr Point kAvif[] = {{0, 1}, {90, 50}, {100, 100}};

int along(std::span<const Point> curve, int quality) {
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const Point a = curve[i - 1], b = curve[i];
    if (quality <= b.user) {
      // Adding half the span before dividing rounds to the nearest step: HEIC at 60 gives 1 + (60
      // * 49 + 45) / 90 = 34.
      return a.encoder + ((quality - a.user) * (b.encoder - a.encoder) + (b.user - a.user) / 2) /
                             (b.user - a.user);
    }
  }
  return curve.back().encoder;
}

}  // namespace

int encoderQuality(std::string_view magickFormat, int quality) {
  quality = std::clamp(quality, 0, 100);
  int encoder = quality;
  if (magickFormat == "HEIC") encoder = along(kHeic, quality);
  if (magickFormat == "AVIF") encoder = along(kAvif, quality);
  return std::clamp(encoder, 1, 100);
}

}  // namespace tarnwick::image
