#include <string>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using testing::pixel;

TEST(Surface, StartsFullyTransparentAndRefusesBadSizes) {
  Surface s(31, 17);
  for (std::uint32_t p : testing::allPixels(s)) ASSERT_EQ(p, 0u);
  EXPECT_THROW(Surface(0, 10), std::invalid_argument);
  EXPECT_THROW(Surface(kMaxSurfaceSide + 1, 1), SurfaceTooLargeError);
  EXPECT_THROW(Surface(20000, 20000), SurfaceTooLargeError);
}

TEST(EncodeSurface, WritesEachNativeTypeAndPngOtherwise) {
  Surface s(40, 30);
  {
    Canvas c(s);
    c.setFillColor("#3366cc");
    c.fillRect(Rect{0, 0, 40, 30});
  }
  struct Case {
    const char* requested;
    const char* written;
    const char* identified;
  };
  const Case cases[] = {
      {"image/png", "image/png", "PNG 40 30"},
      {"image/jpeg", "image/jpeg", "JPEG 40 30"},
      {"image/jpg", "image/jpeg", "JPEG 40 30"},
      {"image/webp", "image/webp", "WEBP 40 30"},
      {"image/gif", "image/gif", "GIF 40 30"},
      {"image/bmp", "image/bmp", "BMP3 40 30"},
      {"image/tiff", "image/tiff", "TIFF 40 30"},
      {"image/tif", "image/tiff", "TIFF 40 30"},
      {"image/avif", "image/avif", "HEIC 40 30"},  // identify names AVIF by its HEIC coder
      {"image/heic", "image/heic", "HEIC 40 30"},
      {"image/x-unknown", "image/png", "PNG 40 30"},
      {"", "image/png", "PNG 40 30"},
      {"image/svg+xml", "image/png", "PNG 40 30"},
  };
  for (const auto& c : cases) {
    auto out = encodeSurface(s, c.requested);
    ASSERT_TRUE(out) << c.requested;
    EXPECT_EQ(out->mediaType, c.written) << c.requested;
    EXPECT_EQ(::tarnwick::testing::identify(out->bytes), c.identified) << c.requested;
  }
}

TEST(EncodeSurface, QualityDefaultsAndScale) {
  Surface s(64, 64);
  EXPECT_EQ(::tarnwick::testing::identify(encodeSurface(s, "image/jpeg")->bytes, "%Q"), "92");
  EXPECT_EQ(::tarnwick::testing::identify(encodeSurface(s, "image/jpeg", 0.5)->bytes, "%Q"), "50");
  EXPECT_EQ(::tarnwick::testing::identify(encodeSurface(s, "image/jpeg", 7.0)->bytes, "%Q"), "92");
}

TEST(EncodeSurface, KeepsTransparencyWhereTheFormatHasIt) {
  Surface s(10, 10);
  {
    Canvas c(s);
    c.setFillColor("rgba(255, 0, 0, 0.5)");
    c.fillRect(Rect{0, 0, 5, 10});
  }
  for (const char* type : {"image/png", "image/webp", "image/tiff", "image/bmp"}) {
    auto out = encodeSurface(s, type);
    ASSERT_TRUE(out) << type;
    Surface back = decodeImage(out->bytes);
    auto half = pixel(back, 1, 1);
    EXPECT_NEAR(half[0], 255, 6) << type;  // WebP is lossy
    EXPECT_NEAR(half[3], 128, 2) << type;
    EXPECT_EQ(pixel(back, 8, 8)[3], 0) << type;
  }
}

TEST(EncodeSurface, NoDataWhenTheFormatCannotHoldTheSurface) {
  Surface wide(16384, 1);
  EXPECT_FALSE(encodeSurface(wide, "image/webp"));
  EXPECT_TRUE(encodeSurface(wide, "image/png"));
}

}  // namespace
}  // namespace tarnwick::raster
