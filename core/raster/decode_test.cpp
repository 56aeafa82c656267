// The decoder: the JPEG and PNG fast paths agree with the engine, orientation is applied.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "core/image/decode_pixels.h"
#include "core/image/test_fixtures.h"
#include "core/raster/jpeg_decoder.h"
#include "core/raster/png_decoder.h"
#include "core/raster/png_rgb_decoder.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using testing::pixel;

TEST(Decode, JpegFastPathMatchesTheEngineForEveryOrientation) {
  // The fixed seed makes the random picture repeatable. The loop changes only the orientation tag,
  // so each pass starts from the same compressed pixels.
  const auto plain = ::tarnwick::testing::makeImage("-size 64x48 plasma:fractal -seed 3", "jpeg");
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const auto jpeg = ::tarnwick::testing::withExifOrientation(plain, orientation);
    auto fast = detail::decodeJpegFast(jpeg);
    // Must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(fast) << orientation;
    const image::DecodedPixels engine = image::decodePixels(jpeg);
    ASSERT_EQ(fast->width(), engine.width) << orientation;
    ASSERT_EQ(fast->height(), engine.height) << orientation;
    // Orientations 5 to 8 include a quarter turn, so the 64 x 48 picture becomes 48 wide.
    EXPECT_EQ(fast->width(), orientation >= 5 ? 48 : 64);
    int worst = 0;
    for (int y = 0; y < engine.height; ++y) {
      for (int x = 0; x < engine.width; ++x) {
        const auto p = pixel(*fast, x, y);
        // The engine's rows are packed without padding, hence the plain y * width + x. Its bytes
        // run blue, green, red, while pixel gives red first, so indices 0 and 2 are crossed in the
        // comparison.
        const std::uint8_t* e = &engine.bgra[(std::size_t(y) * engine.width + x) * 4];
        worst =
            std::max({worst, std::abs(p[0] - e[2]), std::abs(p[1] - e[1]), std::abs(p[2] - e[0])});
      }
    }
    // The two decoders may round differently, so a channel may be off by up to 2 levels out of
    // 255, but no more at any pixel.
    EXPECT_LE(worst, 2) << "orientation " << orientation;
  }
}

TEST(Decode, UnusualJpegsGoThroughTheEngine) {
  const auto cmyk = ::tarnwick::testing::makeImage("-size 20x10 xc:red -colorspace CMYK", "jpeg");
  EXPECT_FALSE(detail::decodeJpegFast(cmyk));
  Surface s = decodeImage(cmyk);
  EXPECT_EQ(s.width(), 20);
  EXPECT_GT(pixel(s, 5, 5)[0], 200);  // red, not inverted

  const auto jpeg = ::tarnwick::testing::makeImage("-size 200x100 plasma:", "jpeg");
  // 120 bytes are too few for any picture to come out, so both routes must give up, unlike the
  // truncated files in the next test, which keep part of their picture.
  const std::vector<std::uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + 120);
  EXPECT_FALSE(detail::decodeJpegFast(headerOnly));
  EXPECT_THROW(decodeImage(headerOnly), DecodeError);

  const auto png = ::tarnwick::testing::makeImage("-size 3x2 xc:blue", "png");
  // Another format gives an empty result and not an exception, and decodeImage still opens the
  // file.
  EXPECT_FALSE(detail::decodeJpegFast(png));
  EXPECT_EQ(decodeImage(png).width(), 3);
}

// As a browser shows it: the rows that arrived, then what libjpeg fills in for the rest.
TEST(Decode, TruncatedJpegKeepsWhatWasDecoded) {
  const auto jpeg = ::tarnwick::testing::makeImage(
      "-size 200x100 'xc:#c03020' -fill '#2040d0' -draw 'rectangle 0,50 199,99'", "jpeg");
  // The undamaged decode is the reference for the rows that survive the cut.
  const Surface whole = decodeImage(jpeg);
  for (double keep : {0.5, 0.8}) {
    const std::vector<std::uint8_t> truncated(jpeg.begin(),
                                              jpeg.begin() + std::size_t(jpeg.size() * keep));
    auto fast = detail::decodeJpegFast(truncated);
    ASSERT_TRUE(fast) << keep;
    ASSERT_EQ(fast->width(), 200);
    ASSERT_EQ(fast->height(), 100);
    // Row 2 is at the very top, so its data is present after either cut and must match exactly.
    EXPECT_EQ(pixel(*fast, 10, 2), pixel(whole, 10, 2)) << keep;
    // Only the alpha is checked in the last row, because its colour depends on what the decoder
    // fills in.
    EXPECT_EQ(pixel(*fast, 190, 99)[3], 255) << keep;  // opaque to the last row
  }
}

TEST(Decode, TakesTheFirstFrameOfAnAnimation) {
  // The three frames have different colours, so a pure red pixel can come only from the first.
  const auto gif =
      ::tarnwick::testing::makeImage("-delay 10 -size 30x20 xc:red xc:lime xc:blue", "gif");
  Surface s = decodeImage(gif);
  EXPECT_EQ(s.width(), 30);
  EXPECT_EQ(pixel(s, 10, 10), (testing::Rgba{255, 0, 0, 255}));
}

TEST(Decode, ExifOrientationReaderIsBoundsChecked) {
  const std::vector<std::uint8_t> bigEndian = {'E', 'x', 'i', 'f', 0, 0, 'M',  'M',  0, 42,
                                               0,   0,   0,   8,   0, 1, 0x01, 0x12, 0, 3,
                                               0,   0,   0,   1,   0, 6, 0,    0};
  // 6 differs from 1, the answer for unreadable data, so this shows that the value was really
  // read.
  EXPECT_EQ(detail::exifOrientation(bigEndian), 6);
  // Tries every shorter length, from empty to one byte missing. Each must give the default of 1
  // and not a value read past the end.
  for (std::size_t cut = 0; cut < bigEndian.size(); ++cut) {
    std::vector<std::uint8_t> shorter(bigEndian.begin(), bigEndian.begin() + cut);
    EXPECT_EQ(detail::exifOrientation(shorter), 1) << cut;
  }
  std::vector<std::uint8_t> hugeOffset = bigEndian;
  // This is the highest byte of a big-endian offset, so 8 becomes 0xff000008.
  hugeOffset[10] = 0xff;  // IFD offset far beyond the block
  EXPECT_EQ(detail::exifOrientation(hugeOffset), 1);
}

}  // namespace
}  // namespace tarnwick::raster

namespace tarnwick::raster {
namespace {

// The surface the engine path makes of the bytes: its straight pixels premultiplied.
std::vector<std::uint32_t> engineSurfacePixels(const std::vector<std::uint8_t>& bytes) {
  // Naming the kind sends the PNG straight to the engine, so the fast path is compared with an
  // independent result.
  const image::DecodedPixels e = image::decodePixels(bytes, image::InputKind::Engine);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < e.bgra.size(); i += 4) {
    const std::uint32_t a = e.bgra[i + 3];
    // Adding 127 before dividing rounds to the nearest value: 101 at alpha 128 is 12928 / 255 =
    // 50.7, and (12928 + 127) / 255 gives 51. Opaque pixels pass unchanged.
    auto pre = [a](std::uint32_t c) { return a == 255 ? c : (c * a + 127) / 255; };
    out.push_back(a << 24 | pre(e.bgra[i + 2]) << 16 | pre(e.bgra[i + 1]) << 8 | pre(e.bgra[i]));
  }
  return out;
}

TEST(Decode, PngFastPathMatchesTheEngine) {
  using ::tarnwick::testing::makeImage;
  struct Case {
    const char* name;
    std::string args;
    bool fast;  // false: the file is left to the engine
  };
  // The first six cases vary the colour type and must match the engine exactly; the last two must
  // be declined by the fast path.
  const Case cases[] = {
      {"RGB in several IDAT chunks", "-size 261x140 plasma:fractal -seed 4 -depth 8", true},
      {"RGBA", "-size 50x30 plasma:fractal -seed 4 -channel A -evaluate set 40% +channel -depth 8",
       true},
      {"grey", "-size 40x30 gradient:white-black -colorspace Gray -depth 8", true},
      {"grey with alpha",
       "-size 40x30 gradient:white-black -colorspace Gray -depth 8 -alpha set -channel A "
       "-evaluate set 50% +channel -depth 8",
       true},
      {"palette with transparency",
       "-size 40x30 xc:none -fill '#ff000080' -draw 'circle 20,15 20,2' -type PaletteAlpha "
       "PNG8:",
       true},
      {"one bit", "-size 33x9 pattern:checkerboard -monochrome", true},
      {"16 bits", "-size 30x20 gradient:red-blue -depth 16", false},
      {"interlaced", "-size 30x20 plasma:fractal -interlace PNG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    std::string format = "png";
    // " PNG8:" in the arguments is a marker for this loop: it is cut off and turned into the
    // output format, which makeImage takes separately.
    if (const auto at = args.find(" PNG8:"); at != std::string::npos) {
      args.erase(at);
      format = "png8";
    }
    const auto bytes = makeImage(args, format);
    ASSERT_FALSE(bytes.empty());
    auto fast = detail::decodePngFast(bytes);
    ASSERT_EQ(bool(fast), c.fast);
    // PNG is lossless, so no tolerance is allowed. Comparing inside EXPECT_TRUE keeps a failure
    // from printing thousands of pixels.
    if (fast) EXPECT_TRUE(testing::allPixels(*fast) == engineSurfacePixels(bytes));
    // Plain RGB and RGBA take the quickest path.
    const bool rgb = std::string_view(c.name).starts_with("RGB");
    // The expectation comes from the case's name, so renaming a case to or from a leading "RGB"
    // changes what is tested.
    EXPECT_EQ(bool(detail::decodeRgbPng(bytes)), rgb);
  }
  // A damaged checksum leaves the quickest path for libpng's, which leaves it to the engine.
  auto damaged = makeImage("-size 64x64 plasma:fractal -depth 8", "png");
  // Byte 40 lies beyond the 8-byte signature and the 25-byte IHDR chunk, so the declared size and
  // format stay intact.
  damaged[40] ^= 0x55;
  EXPECT_FALSE(detail::decodeRgbPng(damaged));
  // A file cut short is left to the engine, which keeps its own behaviour for it.
  auto cut = makeImage("-size 64x64 plasma:fractal", "png");
  // Half the file still has a valid header, so the fast path must notice the missing data and
  // return nothing, not a partly filled surface.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(detail::decodePngFast(cut));
}

}  // namespace
}  // namespace tarnwick::raster
