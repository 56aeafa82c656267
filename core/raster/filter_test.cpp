/*
 * Checks the filter arithmetic on three known pixels, then the whole tool from PNG bytes to output
 * name, size and colour. Chain literals list brightness, contrast, saturation and hue in that
 * order, as factors and degrees, whereas the tool's settings take percentages.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/raster/filter_image.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using testing::pixel;
using testing::Rgba;

// One row of test colours: opaque orange, half-transparent teal, opaque grey.
Surface samples() {
  // The components are 0.2, 0.6 or 1 times 255, so expected results are easy to work out by hand;
  // alpha 0.5 is stored as 128.
  Surface s(3, 1);
  Canvas c(s);
  c.setFillColor("rgb(255, 153, 51)");
  c.fillRect(Rect{0, 0, 1, 1});
  c.setFillColor("rgba(51, 153, 153, 0.5)");
  c.fillRect(Rect{1, 0, 1, 1});
  c.setFillColor("rgb(153, 153, 153)");
  c.fillRect(Rect{2, 0, 1, 1});
  return s;
}

Rgba filtered(const FilterChain& chain, int x) {
  // A new surface on each call, so one chain never acts on another's result.
  Surface s = samples();
  applyFilter(s, chain);
  return pixel(s, x, 0);
}

void expectNear(const Rgba& got, const Rgba& want, int tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

TEST(FilterChain, ExtremesBehaveAsTheFilterFunctionsSay) {
  expectNear(filtered({0, 1, 1, 0}, 0), {0, 0, 0, 255}, 0, "brightness 0");
  expectNear(filtered({0, 1, 1, 0}, 1), {0, 0, 0, 128}, 1, "brightness 0 keeps alpha");
  expectNear(filtered({1, 0, 1, 0}, 0), {128, 128, 128, 255}, 1, "contrast 0");
  // Each component is stored as 0.5 * 128 = 64, and unpremultiplying such rounded values loses
  // precision, hence the wider tolerance.
  expectNear(filtered({1, 0, 1, 0}, 1), {128, 128, 128, 128}, 2, "contrast 0, translucent");
  const Rgba grey = filtered({1, 1, 0, 0}, 0);
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  // Luminance weights 0.213, 0.715, 0.072 of (255, 153, 51).
  EXPECT_NEAR(grey[0], std::lround(0.213 * 255 + 0.715 * 153 + 0.072 * 51), 1);
  expectNear(filtered({1, 1, 1, 360}, 0), {255, 153, 51, 255}, 0, "hue 360");
  expectNear(filtered({1, 1, 1, 720}, 1), pixel(samples(), 1, 0), 0, "hue 720");
  // Brightness 200 clamps at 1 before contrast: 0.6 -> 1 -> (1 - 0.5) * 0.5 + 0.5 = 0.75.
  expectNear(filtered({2, 0.5, 1, 0}, 2), {191, 191, 191, 255}, 1, "clamp between steps");
  // Saturation 200 strengthens colours, clamped at 1.
  const Rgba vivid = filtered({1, 1, 2, 0}, 0);
  // Before clamping, red comes to about 1.34 and blue to about -0.26, so they end at 1 and 0.
  EXPECT_EQ(vivid[0], 255);
  EXPECT_LT(vivid[2], 51);
}

TEST(FilterImage, KeepsSizeAndNamesTheOutput) {
  auto input = testing::quadrantsPng(40, 20);
  RasterOutput out = filterImage(input, "beach.png", {0, 100, 100, 0});
  EXPECT_EQ(out.name, "beach-filtered.png");
  EXPECT_EQ(out.mediaType, "image/png");
  Surface back = decodeImage(out.bytes);
  EXPECT_EQ(back.width(), 40);
  EXPECT_EQ(back.height(), 20);
  // Brightness 0 gives black whatever the source colour, and alpha is kept.
  expectNear(pixel(back, 30, 15), {0, 0, 0, 255}, 0, "brightness 0 via the tool");
}

}  // namespace
}  // namespace tarnwick::raster
