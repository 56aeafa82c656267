// Rotate, flip and crop of animations and TIFF pages: every frame turned or cut alike and
// written back in the same multi-frame format; the one-frame tools keep the first.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/engine.h"
#include "core/image/frame_layout.h"
#include "core/image/magick_io.h"
#include "core/raster/crop_image.h"
#include "core/raster/filter_image.h"
#include "core/raster/rotate_flip.h"

namespace tarnwick::raster {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `count` 40 x 30 frames, frame k with its top-left pixel black as a marker.
Bytes frames(const std::string& magick, int count) {
  image::ensureEngine();
  std::vector<Magick::Image> list;
  for (int k = 0; k < count; ++k) {
    std::vector<std::uint8_t> rgba(40 * 30 * 4, 255);
    rgba[0] = rgba[1] = rgba[2] = 0;
    rgba[4 * (40 * 29 + 39) + 0] = std::uint8_t(60 * k);  // differs per frame
    Magick::Image frame;
    frame.read(40, 30, "RGBA", Magick::CharPixel, rgba.data());
    frame.animationDelay(10);
    frame.magick(magick);
    list.push_back(std::move(frame));
  }
  Magick::Blob blob;
  Magick::writeImages(list.begin(), list.end(), &blob, true);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  return {data, data + blob.length()};
}

// The red sample of one pixel (pixelColor misreads palette images read as a list).
int redAt(Magick::Image& frame, int x, int y) {
  std::uint8_t red = 0;
  frame.write(x, y, 1, 1, "R", Magick::CharPixel, &red);
  return red;
}

std::vector<Magick::Image> readBack(const RasterOutput& out) {
  std::vector<Magick::Image> list;
  Magick::readImages(&list, Magick::Blob(out.bytes.data(), out.bytes.size()));
  return list;
}

TEST(EveryFrameTools, RotateAndCropEveryFrame) {
  struct Case {
    const char* name;
    Bytes input;
    const char* inputName;
    std::size_t frames;
    const char* mediaType;
  };
  const Case cases[] = {
      {"GIF", frames("GIF", 4), "anim.gif", 4, "image/gif"},
      {"TIFF", frames("TIFF", 3), "scan.tif", 3, "image/tiff"},
      {"GIF named as a still", frames("GIF", 4), "anim.png", 1, "image/png"},
  };
  for (const auto& c : cases) {
    const RasterOutput turned = rotateFlipImage(c.input, c.inputName, {90, true, false});
    EXPECT_EQ(turned.mediaType, c.mediaType) << c.name;
    auto back = readBack(turned);
    ASSERT_EQ(back.size(), c.frames) << c.name;
    for (auto& frame : back) {
      EXPECT_EQ(frame.columns(), 30u) << c.name;
      EXPECT_EQ(frame.rows(), 40u) << c.name;
      // Mirrored, then turned clockwise: the top-left marker lands at the bottom right.
      EXPECT_LT(redAt(frame, 29, 39), 10) << c.name;
    }
    const RasterOutput cut = cropImage(c.input, c.inputName, Rect{0, 0, 20, 10});
    back = readBack(cut);
    ASSERT_EQ(back.size(), c.frames) << c.name;
    EXPECT_EQ(back.back().columns(), 20u) << c.name;
    EXPECT_EQ(back.back().rows(), 10u) << c.name;
  }
  // The frames stay distinct, not the first one repeated.
  auto back = readBack(rotateFlipImage(frames("GIF", 4), "anim.gif", {180, false, false}));
  EXPECT_NE(redAt(back[0], 0, 0), redAt(back[3], 0, 0));
}

TEST(EveryFrameTools, AnimatedWebpAndOneFrameTools) {
  const Bytes gif = frames("GIF", 4);
  const RasterOutput webp = rotateFlipImage(gif, "anim.webp", {270, false, false});
  EXPECT_EQ(webp.mediaType, "image/webp");
  EXPECT_EQ(image::frameLayout(webp.bytes).frames, 4u);
  const RasterOutput filtered = filterImage(gif, "anim.gif", FilterSettings{50, 100, 100, 0});
  EXPECT_EQ(image::frameLayout(filtered.bytes).frames, 1u);
}

}  // namespace
}  // namespace tarnwick::raster
