// Rotate/flip and crop: sizes, pixel exactness, names and the output format rule.
#include <numbers>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "core/raster/canvas.h"
#include "core/raster/crop_image.h"
#include "core/raster/decode.h"
#include "core/raster/quarter_turn.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using testing::allPixels;
using testing::pixel;

// Comparing decoded pixels rather than file bytes keeps the encoding itself out of the result.
std::vector<std::uint32_t> pixelsOf(const RasterOutput& out) {
  return allPixels(decodeImage(out.bytes));
}

// The bytes are PNG in every row; inputName only steers the output name and format. A turn of 0
// adds no angle, each flip adds its own suffix, and the extension comes out in lower case while
// the stem keeps its case.
TEST(RotateFlip, SizesAndNames) {
  const auto input = testing::quadrantsPng(400, 300);
  struct Case {
    RotateFlipSettings settings;
    const char* inputName;
    int width, height;
    const char* name;
  };
  // "\xC2\xB0" is the degree sign in UTF-8. A hex escape swallows every hex digit after it, so the
  // '.' or '-' that follows is what ends it here.
  const Case cases[] = {
      {{90, false, false}, "photo.png", 300, 400, "photo-90\xC2\xB0.png"},
      {{270, true, true}, "photo.JPG", 300, 400, "photo-270\xC2\xB0-flipH-flipV.jpg"},
      {{180, false, false}, "photo.png", 400, 300, "photo-180\xC2\xB0.png"},
      {{0, false, true}, "photo.png", 400, 300, "photo-flipV.png"},
      {{90, false, false}, "Photo.PNG", 300, 400, "Photo-90\xC2\xB0.png"},
      {{90, false, false}, "a.b.png", 300, 400, "a.b-90\xC2\xB0.png"},
      {{0, false, false}, "same.png", 400, 300, "same.png"},
  };
  for (const auto& c : cases) {
    RasterOutput out = rotateFlipImage(input, c.inputName, c.settings);
    EXPECT_EQ(out.name, c.name);
    Surface back = decodeImage(out.bytes);
    EXPECT_EQ(back.width(), c.width) << c.name;
    EXPECT_EQ(back.height(), c.height) << c.name;
  }
  // Angles that are not quarter turns are refused, not rounded to the nearest one.
  EXPECT_THROW(rotateFlipImage(input, "x.png", {45, false, false}), std::invalid_argument);
}

TEST(RotateFlip, QuarterTurnsArePixelExact) {
  const auto input = testing::quadrantsPng(401, 301);  // odd sides: the centre is off-grid
  const Surface original = decodeImage(input);
  const Surface turned = decodeImage(rotateFlipImage(input, "q.png", {90, false, false}).bytes);
  // Clockwise: the top-left marker goes to the top-right corner; (x, y) -> (h - 1 - y, x).
  for (auto [x, y] : {std::pair{0, 0}, {400, 0}, {0, 300}, {123, 45}, {200, 150}}) {
    // With h = 301 the new column is 300 - y, so (123, 45) must land on (255, 123).
    EXPECT_EQ(pixel(turned, 300 - y, x), pixel(original, x, y)) << x << "," << y;
  }
  // A half turn reverses both axes and flipH reverses x again, which leaves just the vertical
  // flip.
  EXPECT_EQ(pixelsOf(rotateFlipImage(input, "q.png", {180, true, false})),
            pixelsOf(rotateFlipImage(input, "q.png", {0, false, true})));
  // Reversing both axes one by one is the same mapping as a half turn.
  EXPECT_EQ(pixelsOf(rotateFlipImage(input, "q.png", {0, true, true})),
            pixelsOf(rotateFlipImage(input, "q.png", {180, false, false})));
  // Four quarter turns give the input back.
  auto once = rotateFlipImage(input, "q.png", {90, false, false});
  // Each turn starts from the previous output's bytes, so an error in any encoding or decoding
  // round would add up. The sides alternate between 301x401 and 401x301.
  auto twice = rotateFlipImage(once.bytes, "q.png", {90, false, false});
  auto thrice = rotateFlipImage(twice.bytes, "q.png", {90, false, false});
  EXPECT_EQ(pixelsOf(rotateFlipImage(thrice.bytes, "q.png", {90, false, false})),
            allPixels(original));
}

// The copy of pixels against cairo drawing the surface through the same transform, for
// every turn and flip, on odd sides with translucent pixels.
TEST(RotateFlip, PixelCopyMatchesDrawingThroughTheTransform) {
  // The alpha expression i/w makes a ramp across the columns, from 0 at the left to 36/37 at the
  // right, so no column is fully opaque. Both results below come from this one surface.
  const Surface image = decodeImage(::tarnwick::testing::makeImage(
      "-size 37x23 plasma:fractal -seed 5 -alpha set -channel A -fx 'i/w' +channel -depth 8",
      "png"));
  for (const int r : {0, 90, 180, 270}) {
    for (const bool flipH : {false, true}) {
      for (const bool flipV : {false, true}) {
        SCOPED_TRACE(std::to_string(r) + (flipH ? " flipH" : "") + (flipV ? " flipV" : ""));
        const int w = image.width(), h = image.height();
        const bool quarter = r == 90 || r == 270;
        Surface drawn(quarter ? h : w, quarter ? w : h);
        {
          // The block ends the canvas's life before the pixels of the surface are read.
          Canvas canvas(drawn);
          // Turning about the centre puts pixels back on the grid even with odd sides. At 90
          // degrees the image's corner (-18.5, -11.5) turns to (11.5, -18.5), and adding the
          // centre (11.5, 18.5) gives (23, 0), the top-right corner of the 23x37 result.
          canvas.translate(drawn.width() / 2.0, drawn.height() / 2.0);
          canvas.rotate(r * std::numbers::pi / 180);
          // Transforms apply to the image in reverse order of the calls, so the flips act on the
          // source's own axes before the turn. At 90 and 270 degrees the other order would give a
          // different picture.
          if (flipH) canvas.scale(-1, 1);
          if (flipV) canvas.scale(1, -1);
          canvas.drawImage(image, -w / 2.0, -h / 2.0);
        }
        const Surface copied = detail::quarterTurned(image, r, flipH, flipV);
        ASSERT_EQ(copied.width(), drawn.width());
        ASSERT_EQ(copied.height(), drawn.height());
        // EXPECT_TRUE on the comparison reports a bare mismatch, where EXPECT_EQ would print the
        // pixel vectors.
        EXPECT_TRUE(allPixels(copied) == allPixels(drawn));
      }
    }
  }
}

// The PNG input is the same for each row, so the format can come only from the extension in the
// name. Name, media type and the format found in the bytes are checked separately, since they must
// agree.
TEST(RotateFlip, WritesTheInputsFormatOrNamesThePngFallback) {
  const auto input = testing::quadrantsPng(40, 30);
  struct Case {
    const char* inputName;
    const char* name;
    const char* mediaType;
    const char* identified;
  };
  const Case cases[] = {
      {"scan.tif", "scan-90\xC2\xB0.tif", "image/tiff", "TIFF"},
      {"pic.jpeg", "pic-90\xC2\xB0.jpeg", "image/jpeg", "JPEG"},
      {"pic.webp", "pic-90\xC2\xB0.webp", "image/webp", "WEBP"},
      {"pic.bmp", "pic-90\xC2\xB0.bmp", "image/bmp", "BMP3"},
      {"pic.gif", "pic-90\xC2\xB0.gif", "image/gif", "GIF"},
      {"phone.HEIC", "phone-90\xC2\xB0.heic", "image/heic", "HEIC"},
      {"favicon.ico", "favicon-90\xC2\xB0.ico", "image/x-icon", "ICO"},
      // No encoder for these: PNG data, and the name says so.
      {"scan.jp2", "scan-90\xC2\xB0.png", "image/png", "PNG"},
      {"noext", "noext-90\xC2\xB0.png", "image/png", "PNG"},
  };
  for (const auto& c : cases) {
    RasterOutput out = rotateFlipImage(input, c.inputName, {90, false, false});
    EXPECT_EQ(out.name, c.name);
    EXPECT_EQ(out.mediaType, c.mediaType) << c.inputName;
    // The string_view makes this compare text; == on two char pointers would compare addresses.
    const bool ico = std::string_view(c.identified) == "ICO";
    EXPECT_EQ(::tarnwick::testing::identify(out.bytes, "%m", ico ? "ico" : ""), c.identified)
        << c.inputName;
  }
}

// An SVG input (the page sends it drawn as PNG under its own name) comes back as an SVG
// document of the result's size showing the result's pixels.
TEST(RotateFlip, SvgInputsGiveSvgDocuments) {
  const auto input = testing::quadrantsPng(40, 30);
  RasterOutput out = rotateFlipImage(input, "vector.svg", {90, false, false});
  EXPECT_EQ(out.name, "vector-90\xC2\xB0.svg");
  EXPECT_EQ(out.mediaType, "image/svg+xml");
  const std::string text(out.bytes.begin(), out.bytes.end());
  // The 40x30 input turns to 30x40, and both the root's size and its viewBox must say so.
  EXPECT_NE(text.find("width=\"30\" height=\"40\" viewBox=\"0 0 30 40\""), std::string::npos);
  const Surface back = decodeImage(out.bytes);
  ASSERT_EQ(back.width(), 30);
  ASSERT_EQ(back.height(), 40);
  // The same turn written as PNG is the reference, so wrapping the result in SVG may not change a
  // pixel.
  EXPECT_EQ(
      testing::allPixels(back),
      testing::allPixels(decodeImage(rotateFlipImage(input, "v.png", {90, false, false}).bytes)));
}

// The turned picture is 400x600, yet the icon is 256x256, the largest side an ICO directory entry
// can state.
TEST(RotateFlip, LargeIcoInputsKeepTheIcoSizeLimit) {
  const auto input = testing::quadrantsPng(600, 400);
  RasterOutput out = rotateFlipImage(input, "big.ico", {90, false, false});
  EXPECT_EQ(out.mediaType, "image/x-icon");
  EXPECT_EQ(::tarnwick::testing::identify(out.bytes, "%w %h", "ico"), "256 256");
}

TEST(Crop, DefaultIsTheCentredEightyPercentAndSizesTruncate) {
  const auto input = testing::quadrantsPng(1000, 500);
  // Eighty percent of 1000x500 is 800x400, and half of what remains on each axis gives the offset
  // (100, 50).
  Rect r = centredCropRect(1000, 500);
  EXPECT_DOUBLE_EQ(r.x, 100);
  EXPECT_DOUBLE_EQ(r.y, 50);
  EXPECT_DOUBLE_EQ(r.width, 800);
  EXPECT_DOUBLE_EQ(r.height, 400);

  RasterOutput standard = cropImage(input, "beach.png", std::nullopt);
  EXPECT_EQ(standard.name, "beach-cropped.png");
  Surface s = decodeImage(standard.bytes);
  EXPECT_EQ(s.width(), 800);
  EXPECT_EQ(s.height(), 400);

  // Rounding would give 800x301 here; cutting off the fraction gives 799x300.
  Surface fractional = decodeImage(cropImage(input, "b.png", Rect{10, 10, 799.6, 300.9}).bytes);
  EXPECT_EQ(fractional.width(), 799);
  EXPECT_EQ(fractional.height(), 300);
}

// The 20x20 region is centred on the image's middle, (50, 40). An offset error of one pixel or any
// resampling would show up against the original.
TEST(Crop, CopiesTheRegionOneToOne) {
  const auto input = testing::quadrantsPng(100, 80);
  const Surface original = decodeImage(input);
  const Surface cropped = decodeImage(cropImage(input, "q.png", Rect{40, 30, 20, 20}).bytes);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(pixel(cropped, x, y), pixel(original, 40 + x, 30 + y));
  }
  // A width of 0.5 truncates to 0, and an empty crop is an error rather than an empty image.
  EXPECT_THROW(cropImage(input, "q.png", Rect{0, 0, 0.5, 10}), std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick::raster
