#include "core/image/encoder_quality.h"

#include <algorithm>
#include <span>

namespace tarnwick::image {
namespace {

struct Point {
  int user, encoder;
};

// Straight lines between the points; 90, the default, lands where the libheif tools' own
// default gives a file no larger at no lower PSNR (five Debian wallpapers against heif-enc's
// 50, bench/image/README.md). HEIC: 50 is that default itself: x265's rate steps are two
// numbers apart and the next one costs a third more bytes; our 4:2:0 file was 0.93x heif-enc's
// size at -0.11 dB median (+0.13 dB mean). AVIF: 57, 0.63x its size at +0.10 dB median
// (sum of sizes 0.96x, +0.22 dB mean): heif-enc keeps a 4:2:2 JPEG's chroma, larger for
// little gain; its 50 here gives 0.46x at -0.12 dB.
constexpr Point kHeic[] = {{0, 1}, {90, 50}, {100, 100}};
constexpr Point kAvif[] = {{0, 1}, {90, 57}, {100, 100}};

int along(std::span<const Point> curve, int quality) {
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const Point a = curve[i - 1], b = curve[i];
    if (quality <= b.user) {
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
