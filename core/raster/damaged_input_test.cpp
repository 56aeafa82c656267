// Inputs that browsers still show: a truncated JPEG works in every drawing tool; inputs
// beyond the limits fail with a sentence about the file.
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "core/raster/collage.h"
#include "core/raster/crop_image.h"
#include "core/raster/decode.h"
#include "core/raster/filter_image.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/test_pixels.h"
#include "core/raster/watermark_image.h"

namespace tarnwick::raster {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG header declaring w x h with one tiny IDAT: a decompression bomb in 100 bytes.
Bytes pngDeclaring(std::uint32_t w, std::uint32_t h) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Appends one chunk to out: length, type, data, checksum. The length counts the data alone, but
  // the checksum also covers the type, so start is taken after the length is written.
  auto chunk = [&](const char* type, const Bytes& data) {
    auto be32 = [&](std::uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
    };
    be32(std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(std::uint32_t(crc32(0, &out[start], uInt(out.size() - start))));
  };
  Bytes ihdr;
  // Width, then height, each with its most significant byte first, as PNG stores them.
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  // The payload does not depend on w and h, so the file stays equally small whatever size it
  // declares.
  chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return out;
}

TEST(DamagedInput, TruncatedJpegWorksInEveryDrawingTool) {
  const Bytes jpeg = tarnwick::testing::makeImage("-size 400x300 plasma:fractal", "jpeg");
  // Keeps the first 60 % of the file, so the header with the dimensions survives and the picture
  // data is cut.
  const Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() * 6 / 10);
  struct Case {
    const char* tool;
    RasterOutput out;
    const char* want;
  };
  // The tools run while this table is built, so an exception from one ends the test before the
  // loop. The quarter turn swaps 400 x 300, the crop has the size of its rectangle, and the filter
  // keeps the size.
  const Case cases[] = {
      {"rotate", rotateFlipImage(truncated, "cut.jpg", {90, false, false}), "JPEG 300 400"},
      {"crop", cropImage(truncated, "cut.jpg", Rect{10, 20, 200, 100}), "JPEG 200 100"},
      {"filter", filterImage(truncated, "cut.jpg", FilterSettings{50, 100, 100, 0}),
       "JPEG 400 300"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.out.mediaType, "image/jpeg") << c.tool;
    EXPECT_EQ(tarnwick::testing::identify(c.out.bytes), c.want) << c.tool;
  }
}

// A collage cell reads a large JPEG reduced; cut short, it falls back to the full decode and
// shows what was decoded instead of the background.
TEST(DamagedInput, TruncatedLargeJpegStillFillsItsCollageCell) {
  // At 1600 x 1200 the picture is more than twice the 400-pixel cell both ways, which makes it a
  // candidate for the reduced decode.
  const Bytes jpeg = tarnwick::testing::makeImage("-size 1600x1200 xc:red -quality 90", "jpeg");
  const Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() * 6 / 10);
  const Surface s = decodeImage(makeCollage({truncated}, {"2x2", 10, "#0000ff"}).bytes);
  // The picture is drawn at a third of its size, so row 50 of the cell comes from about row 150 of
  // 1200, near the top, where the data is still present.
  const testing::Rgba top = testing::pixel(s, 100, 50);
  EXPECT_GT(top[0], 240);  // red, not the blue background
  EXPECT_LT(top[2], 16);
}

// A CMYK JPEG goes through the engine rather than the fast decoder: cut short, it still
// gives its size with what was decoded.
TEST(DamagedInput, TruncatedCmykJpegDecodesThroughTheEngine) {
  const Bytes jpeg = tarnwick::testing::makeImage(
      "-size 120x80 'xc:#ff0000' -colorspace CMYK -quality 95", "jpeg");
  const Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() * 7 / 10);
  const Surface s = decodeImage(truncated);
  EXPECT_EQ(s.width(), 120);
  EXPECT_EQ(s.height(), 80);
  RasterOutput out = rotateFlipImage(truncated, "cmyk.jpg", {90, false, false});
  EXPECT_EQ(tarnwick::testing::identify(out.bytes), "JPEG 80 120");
}

// Returns the text of the DecodeError. If decoding succeeds, the marker lacks the expected prefix,
// so the caller's check fails; an exception of another type escapes and fails the test.
std::string decodeError(const Bytes& bytes) {
  try {
    decodeImage(bytes);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(DamagedInput, TooLargeImagesFailWithASentenceAboutTheFile) {
  // These declare 400 and 900 million pixels. The u suffix makes the pairs unsigned, like the
  // parameters of pngDeclaring.
  for (const auto& [w, h] : {std::pair{20000u, 20000u}, std::pair{30000u, 30000u}}) {
    const std::string error = decodeError(pngDeclaring(w, h));
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(error.rfind("Failed to load image: The image is too large", 0), 0u) << error;
    EXPECT_EQ(error.find("/tmp"), std::string::npos) << error;
    EXPECT_THROW(rotateFlipImage(pngDeclaring(w, h), "big.png", {90, false, false}), DecodeError);
  }
}

TEST(DamagedInput, EngineDetailsStayOutOfTheText) {
  const Bytes jpeg = tarnwick::testing::makeImage("-size 64x64 xc:red -colorspace CMYK", "jpeg");
  const std::string text = "plain text\n";
  // Three ways to be undecodable: a JPEG cut after 100 bytes, text that is no image, and no bytes
  // at all.
  for (const Bytes& bad :
       {Bytes(jpeg.begin(), jpeg.begin() + 100), Bytes(text.begin(), text.end()), Bytes{}}) {
    const std::string error = decodeError(bad);
    EXPECT_EQ(error.rfind("Failed to load image: ", 0), 0u) << error;
    for (const char* jargon : {"(", "@", "magick", "/tmp", "delegate", "`"})
      EXPECT_EQ(error.find(jargon), std::string::npos) << jargon << " in " << error;
  }
}

// Catches any standard exception, unlike decodeError, because these refusals are not DecodeErrors.
std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(DamagedInput, NumbersOutOfRangeAreRefusedInWords) {
  const Bytes png = tarnwick::testing::makeImage("-size 20x10 xc:red", "png");
  WatermarkSettings huge;
  huge.fontSize = 1e9;
  // The calls are wrapped in functions so that they throw inside errorOf and not while the table
  // is being built.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] {
         // 1e10 does not fit an int, so this passes only if the limit is tested on the double.
         cropImage(png, "a.png", Rect{0, 0, 1e10, 1e10});
       },
       "The crop rectangle is larger than an image can be"},
      {[&] {
         // 30000 fits an int, so here the surface limits themselves must refuse the size.
         cropImage(png, "a.png", Rect{0, 0, 30000, 30000});
       },
       "The crop rectangle is larger than an image can be"},
      {[&] { watermarkImage(png, "a.png", huge); },
       "The font size must be more than 0 and at most 2000 pixels"},
  };
  for (const auto& [run, want] : cases) EXPECT_EQ(errorOf(run), want);
}

}  // namespace
}  // namespace tarnwick::raster
