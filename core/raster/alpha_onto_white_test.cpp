// The drawing tools' JPEG outputs: transparency composited onto white, not over black nor the
// colour an input hides under its alpha.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/engine.h"
#include "core/image/magick_io.h"
#include "core/raster/crop_image.h"
#include "core/raster/filter_image.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/test_pixels.h"
#include "core/raster/watermark_image.h"

namespace tarnwick::raster {
namespace {

constexpr int kSide = 40;
constexpr int kAlpha = 20;  // 8 % opaque

// A centred square of red 8 % opaque, the rest fully transparent over a hidden green
// (straight alpha, as a PNG stores it); the same under every flip and half turn.
bool hiddenAt(int x, int y) { return x < 8 || x >= kSide - 8 || y < 8 || y >= kSide - 8; }

std::vector<std::uint8_t> pinkPng() {
  image::ensureEngine();
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < kSide * kSide; ++i) {
    const bool hidden = hiddenAt(i % kSide, i / kSide);
    const std::uint8_t px[] = {std::uint8_t(hidden ? 0 : 255), std::uint8_t(hidden ? 255 : 0), 0,
                               std::uint8_t(hidden ? 0 : kAlpha)};
    rgba.insert(rgba.end(), std::begin(px), std::end(px));
  }
  Magick::Image image;
  image.read(kSide, kSide, "RGBA", Magick::CharPixel, rgba.data());
  image.magick("PNG");
  Magick::Blob blob;
  image.write(&blob);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  return {data, data + blob.length()};
}

double psnrAgainstFlattened(const RasterOutput& jpeg) {
  const Surface back = decodeImage(jpeg.bytes);
  const double pink = kAlpha / 255.0 * 0 + (1 - kAlpha / 255.0) * 255;  // green and blue
  double sum = 0;
  int n = 0;
  for (int y = 0; y < back.height(); ++y)
    for (int x = 0; x < back.width(); ++x) {
      const bool hidden = hiddenAt(x, y);
      const auto p = testing::pixel(back, x, y);
      const double want[] = {255, hidden ? 255 : pink, hidden ? 255 : pink};
      for (int k = 0; k < 3; ++k, ++n) sum += (p[k] - want[k]) * (p[k] - want[k]);
    }
  const double mse = sum / n;
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(AlphaOntoWhite, EveryDrawingToolFlattensForJpeg) {
  const auto input = pinkPng();
  struct Case {
    const char* tool;
    std::function<RasterOutput()> run;
  };
  const Case cases[] = {
      {"flip",
       [&] {
         return rotateFlipImage(input, "pink.jpg", {0, true, true});
       }},
      {"rotate",
       [&] {
         return rotateFlipImage(input, "pink.jpeg", {180, false, false});
       }},
      {"crop",
       [&] {
         return cropImage(input, "pink.jpg", Rect{0, 0, kSide, kSide});
       }},
      {"filter", [&] { return filterImage(input, "pink.jpg", FilterSettings{}); }},
      {"watermark",
       [&] {
         WatermarkSettings s;
         s.opacity = 0;
         return watermarkImage(input, "pink.jpg", s);
       }},
  };
  for (const auto& c : cases) {
    const RasterOutput out = c.run();
    EXPECT_EQ(out.mediaType, "image/jpeg") << c.tool;
    EXPECT_GT(psnrAgainstFlattened(out), 40) << c.tool;
  }
}

TEST(AlphaOntoWhite, SurfaceJpegEncoder) {
  // Fully transparent white: over black it would come out black.
  Surface s(16, 16);
  const auto jpeg = encodeSurface(s, "image/jpeg");
  ASSERT_TRUE(jpeg);
  const auto p = testing::pixel(decodeImage(jpeg->bytes), 8, 8);
  EXPECT_GE(p[0], 250);
  EXPECT_GE(p[1], 250);
  EXPECT_GE(p[2], 250);
}

}  // namespace
}  // namespace tarnwick::raster
