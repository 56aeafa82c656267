// AVIF through the drawing tools, over and over in one process: every decode of the same
// file must give the same pixels, whatever the process decoded and encoded before.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "core/raster/crop_image.h"
#include "core/raster/decode.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

TEST(AvifRepeat, DecodesAlikeAfterEncodes) {
  std::vector<std::uint8_t> avif;
  if (const char* path = std::getenv("AVIF_FIXTURE")) {
    std::ifstream f(path, std::ios::binary);
    avif.assign(std::istreambuf_iterator<char>(f), {});
  } else {
    avif = tarnwick::testing::makeImage("-size 1600x1200 plasma:fractal -blur 0x2 -quality 70",
                                        "avif");
  }
  const auto reference = testing::allPixels(decodeImage(avif));
  for (int i = 0; i < 6; ++i) {
    RotateFlipSettings turn;
    turn.rotation = 90;
    RasterOutput out = rotateFlipImage(avif, "photo.avif", turn);
    EXPECT_EQ(out.mediaType, "image/avif");
    EXPECT_EQ(testing::allPixels(decodeImage(avif)), reference) << "decode after encode " << i;
  }
}

}  // namespace
}  // namespace tarnwick::raster
