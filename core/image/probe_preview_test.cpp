/*
 * Checks the displayed size that probeImage reports and the size and format that previewImage
 * produces, on small generated images.
 */
#include <gtest/gtest.h>

#include "core/image/preview_image.h"
#include "core/image/probe_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

TEST(ProbeImage, AppliesTheOrientationTag) {
  const auto plain = testing::makeImage("-size 60x40 xc:red", "jpeg");
  for (int orientation = 1; orientation <= 8; ++orientation) {
    ImageSize size = probeImage(testing::withExifOrientation(plain, orientation));
    // EXIF orientations 5 to 8 include a quarter turn; 1 to 4 only mirror or turn by half.
    const bool quarterTurn = orientation >= 5;
    EXPECT_EQ(size.width, quarterTurn ? 40u : 60u) << orientation;
    EXPECT_EQ(size.height, quarterTurn ? 60u : 40u) << orientation;
  }
}

TEST(PreviewImage, FitsTheBoxInPngOrJpeg) {
  auto tiff = testing::makeImage("-size 2000x1000 gradient:", "tiff");
  // The width decides the scale: 512 / 2000 = 0.256, and 1000 * 0.256 = 256.
  EncodedBlob jpeg = previewImage(tiff, 512, 512);
  EXPECT_EQ(jpeg.mediaType, "image/jpeg");
  EXPECT_EQ(testing::identify(jpeg.bytes), "JPEG 512 256");

  auto transparent =
      testing::makeImage("-size 300x200 xc:none -fill red -draw 'rectangle 0,0 10,10'", "png32");
  EncodedBlob png = previewImage(transparent, 1024, 1024);  // not enlarged
  EXPECT_EQ(png.mediaType, "image/png");
  EXPECT_EQ(testing::identify(png.bytes), "PNG 300 200");

  // Orientation 6 swaps the sides, so 60x40 comes out as 40x60, within the box and not enlarged.
  auto rotated = testing::withExifOrientation(testing::makeImage("-size 60x40 xc:red", "jpeg"), 6);
  EXPECT_EQ(testing::identify(previewImage(rotated, 100, 100).bytes), "JPEG 40 60");
}

}  // namespace
}  // namespace tarnwick::image
