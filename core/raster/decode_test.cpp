// The decoder: the JPEG and PNG fast paths agree with the engine, orientation is applied.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/image/decode_pixels.h"
#include "core/image/test_fixtures.h"
#include "core/raster/decode.h"
#include "core/raster/jpeg_decoder.h"
#include "core/raster/png_decoder.h"
#include "core/raster/png_rgb_decoder.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using testing::pixel;

// Holds the fast decoder to the engine's size and pixels for the eight EXIF orientations of one
// picture. Orientations 5 to 8 swap the axes, so the 64x48 source must come out 48 wide; 1 to 4
// keep it 64 wide.
TEST(Decode, JpegFastPathMatchesTheEngineForEveryOrientation) {
  const auto plain = ::tarnwick::testing::makeImage("-size 64x48 plasma:fractal -seed 3", "jpeg");
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const auto jpeg = ::tarnwick::testing::withExifOrientation(plain, orientation);
    auto fast = detail::decodeJpegFast(jpeg);
    ASSERT_TRUE(fast) << orientation;
    const image::DecodedPixels engine = image::decodePixels(jpeg);
    ASSERT_EQ(fast->width(), engine.width) << orientation;
    ASSERT_EQ(fast->height(), engine.height) << orientation;
    EXPECT_EQ(fast->width(), orientation >= 5 ? 48 : 64);
    int worst = 0;
    for (int y = 0; y < engine.height; ++y) {
      for (int x = 0; x < engine.width; ++x) {
        const auto p = pixel(*fast, x, y);
        // Engine pixels are packed rows of B, G, R, A, while pixel() gives R, G, B, A, hence the
        // crossed indices 0 and 2 below.
        const std::uint8_t* e = &engine.bgra[(std::size_t(y) * engine.width + x) * 4];
        worst =
            std::max({worst, std::abs(p[0] - e[2]), std::abs(p[1] - e[1]), std::abs(p[2] - e[0])});
      }
    }
    // Two JPEG decoders may round differently, so a difference of up to 2 levels in a colour
    // channel passes. Alpha is not compared.
    EXPECT_LE(worst, 2) << "orientation " << orientation;
  }
}

// An empty result from decodeJpegFast only says that it does not take the file; decodeImage must
// still end in a picture or a DecodeError.
TEST(Decode, UnusualJpegsGoThroughTheEngine) {
  const auto cmyk = ::tarnwick::testing::makeImage("-size 20x10 xc:red -colorspace CMYK", "jpeg");
  EXPECT_FALSE(detail::decodeJpegFast(cmyk));
  Surface s = decodeImage(cmyk);
  EXPECT_EQ(s.width(), 20);
  EXPECT_GT(pixel(s, 5, 5)[0], 200);  // red, not inverted

  const auto jpeg = ::tarnwick::testing::makeImage("-size 200x100 plasma:", "jpeg");
  // 120 bytes still begin like a JPEG but end before any picture data, so there are no rows to
  // keep, unlike in the truncation test below.
  const std::vector<std::uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + 120);
  EXPECT_FALSE(detail::decodeJpegFast(headerOnly));
  EXPECT_THROW(decodeImage(headerOnly), DecodeError);

  const auto png = ::tarnwick::testing::makeImage("-size 3x2 xc:blue", "png");
  EXPECT_FALSE(detail::decodeJpegFast(png));
  EXPECT_EQ(decodeImage(png).width(), 3);
}

// As a browser shows it: the rows that arrived, then what libjpeg fills in for the rest.
TEST(Decode, TruncatedJpegKeepsWhatWasDecoded) {
  // Red above and blue below give the top rows a plain colour that does not depend on the lost end
  // of the file.
  const auto jpeg = ::tarnwick::testing::makeImage(
      "-size 200x100 'xc:#c03020' -fill '#2040d0' -draw 'rectangle 0,50 199,99'", "jpeg");
  const Surface whole = decodeImage(jpeg);
  for (double keep : {0.5, 0.8}) {
    const std::vector<std::uint8_t> truncated(jpeg.begin(),
                                              jpeg.begin() + std::size_t(jpeg.size() * keep));
    auto fast = detail::decodeJpegFast(truncated);
    ASSERT_TRUE(fast) << keep;
    ASSERT_EQ(fast->width(), 200);
    ASSERT_EQ(fast->height(), 100);
    // Row 2 is near the start of the picture, so it must match the complete decode even with half
    // of the file gone. Row 99 may be lost, so only its alpha is checked.
    EXPECT_EQ(pixel(*fast, 10, 2), pixel(whole, 10, 2)) << keep;
    EXPECT_EQ(pixel(*fast, 190, 99)[3], 255) << keep;  // opaque to the last row
  }
}

TEST(Decode, TakesTheFirstFrameOfAnAnimation) {
  const auto gif =
      ::tarnwick::testing::makeImage("-delay 10 -size 30x20 xc:red xc:lime xc:blue", "gif");
  // The frames are red, lime and blue in that order, so pure red shows that the first one was
  // taken and not the last or a blend.
  Surface s = decodeImage(gif);
  EXPECT_EQ(s.width(), 30);
  EXPECT_EQ(pixel(s, 10, 10), (testing::Rgba{255, 0, 0, 255}));
}

TEST(Decode, ExifOrientationReaderIsBoundsChecked) {
  const std::vector<std::uint8_t> bigEndian = {'E', 'x', 'i', 'f', 0, 0, 'M',  'M',  0, 42,
                                               0,   0,   0,   8,   0, 1, 0x01, 0x12, 0, 3,
                                               0,   0,   0,   1,   0, 6, 0,    0};
  EXPECT_EQ(detail::exifOrientation(bigEndian), 6);
  // Tries every length from 0 to one byte short of the whole block. Each must give 1, the answer
  // when no orientation can be read, even if only the final byte is missing.
  for (std::size_t cut = 0; cut < bigEndian.size(); ++cut) {
    std::vector<std::uint8_t> shorter(bigEndian.begin(), bigEndian.begin() + cut);
    EXPECT_EQ(detail::exifOrientation(shorter), 1) << cut;
  }
  std::vector<std::uint8_t> hugeOffset = bigEndian;
  hugeOffset[10] = 0xff;  // IFD offset far beyond the block
  EXPECT_EQ(detail::exifOrientation(hugeOffset), 1);
}

}  // namespace
}  // namespace tarnwick::raster

namespace tarnwick::raster {
namespace {

// The surface the engine path makes of the bytes: its straight pixels premultiplied.
std::vector<std::uint32_t> engineSurfacePixels(const std::vector<std::uint8_t>& bytes) {
  // The kind is passed explicitly so that the engine itself decodes, as on the last step of
  // decodeImage. The pixels are taken to be straight: the premultiplied flag is not consulted, and
  // premultiplied input would be multiplied twice.
  const image::DecodedPixels e = image::decodePixels(bytes, image::InputKind::Engine);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < e.bgra.size(); i += 4) {
    const std::uint32_t a = e.bgra[i + 3];
    // The same rounding as the decoders must use: a colour of 200 at alpha 102 gives (20400 + 127)
    // / 255 = 80. The formula is written out here so that the expected values do not depend on
    // argbPixel.
    auto pre = [a](std::uint32_t c) { return a == 255 ? c : (c * a + 127) / 255; };
    out.push_back(a << 24 | pre(e.bgra[i + 2]) << 16 | pre(e.bgra[i + 1]) << 8 | pre(e.bgra[i]));
  }
  return out;
}

// Checks which decoders accept each file as well as the pixels. A file that drops to a slower path
// would still look right, and only the fast and quick flags would show it.
TEST(Decode, PngFastPathMatchesTheEngine) {
  using ::tarnwick::testing::makeImage;
  struct Case {
    const char* name;
    std::string args;
    bool fast;   // false: the file is left to the engine
    bool quick;  // taken by the quickest path (libdeflate), not libpng's
  };
  const Case cases[] = {
      {"RGB in several IDAT chunks", "-size 261x140 plasma:fractal -seed 4 -depth 8", true, true},
      {"RGBA", "-size 50x30 plasma:fractal -seed 4 -channel A -evaluate set 40% +channel -depth 8",
       true, true},
      {"grey", "-size 40x30 gradient:white-black -colorspace Gray -depth 8", true, true},
      {"grey with alpha",
       "-size 40x30 gradient:white-black -colorspace Gray -depth 8 -alpha set -channel A "
       "-evaluate set 50% +channel -depth 8",
       true, true},
      {"palette with transparency",
       "-size 40x30 xc:none -fill '#ff000080' -draw 'circle 20,15 20,2' -type PaletteAlpha "
       "PNG8:",
       true, true},
      {"palette of a screenshot, many rows",
       "-size 300x700 xc:white -fill '#2b579a' -draw 'rectangle 0,0 300,40' -fill '#222222' "
       "-pointsize 14 -annotate +10+80 'Line: the quick brown fox' -type Palette PNG8:",
       true, true},
      {"one bit", "-size 33x9 pattern:checkerboard -monochrome", true, true},
      {"16 bits", "-size 30x20 gradient:red-blue -depth 16", false, false},
      {"interlaced", "-size 30x20 plasma:fractal -interlace PNG", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    std::string format = "png";
    // A trailing " PNG8:" in the arguments is a marker for this loop: it is cut off and the
    // fixture is made in the "png8" format instead of "png".
    if (const auto at = args.find(" PNG8:"); at != std::string::npos) {
      args.erase(at);
      format = "png8";
    }
    const auto bytes = makeImage(args, format);
    ASSERT_FALSE(bytes.empty());
    auto fast = detail::decodePngFast(bytes);
    ASSERT_EQ(bool(fast), c.fast);
    if (fast) {
      // PNG is lossless, so the pixels must be identical, without the tolerance given to JPEG.
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures.
      EXPECT_TRUE(testing::allPixels(*fast) == engineSurfacePixels(bytes));
    }
    EXPECT_EQ(bool(detail::decodeRgbPng(bytes)), c.quick);
  }
  // A damaged checksum leaves the quickest path for libpng's, which leaves it to the engine.
  auto damaged = makeImage("-size 64x64 plasma:fractal -depth 8", "png");
  // The signature takes 8 bytes and the IHDR chunk 25, so byte 40 is the last type letter of the
  // next chunk. The CRC covers the type, so it no longer matches.
  damaged[40] ^= 0x55;
  EXPECT_FALSE(detail::decodeRgbPng(damaged));
  // A file cut short is left to the engine, which keeps its own behaviour for it.
  auto cut = makeImage("-size 64x64 plasma:fractal", "png");
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(detail::decodePngFast(cut));
}

// A PNG put together chunk by chunk: rows are the unfiltered scanlines (filter byte 0 added).
std::vector<std::uint8_t> craftedPng(int width, int height, int depth, int colourType,
                                     const std::vector<std::uint8_t>& palette,
                                     const std::vector<std::uint8_t>& transparency,
                                     const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto put32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    // PNG stores its integers with the highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, while the CRC below covers the type and the data; that is
    // why the two are joined in body first.
    put32(out, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, std::uint32_t(crc32_z(0, body.data(), body.size())));
  };
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, std::uint32_t(width));
  put32(ihdr, std::uint32_t(height));
  // The three zeros are the compression method, the filter method and no interlacing.
  ihdr.insert(ihdr.end(), {std::uint8_t(depth), std::uint8_t(colourType), 0, 0, 0});
  chunk("IHDR", ihdr);
  // PNG wants the palette before the transparency and both before the image data. An empty vector
  // leaves its chunk out, which grey files rely on.
  if (!palette.empty()) chunk("PLTE", palette);
  if (!transparency.empty()) chunk("tRNS", transparency);
  // Each row must hold whole bytes, (width * depth + 7) / 8 of them: 5 pixels of 2 bits are 10
  // bits, so 2 bytes with the last 6 bits unused.
  std::vector<std::uint8_t> raw;
  for (const auto& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // compressBound gives the largest size the packed data can have. compress then sets n to the
  // real size, and the buffer is cut to it so that no spare bytes enter the chunk.
  std::vector<std::uint8_t> packed(compressBound(uLong(raw.size())));
  uLongf n = uLongf(packed.size());
  compress(packed.data(), &n, raw.data(), uLong(raw.size()));
  packed.resize(n);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// The quickest path's own reading of palettes and packed grey, on files made to the byte;
// what it refuses goes to libpng's path or the engine.
TEST(Decode, QuickestPngPathReadsPackedAndPaletteFilesAsTheEngine) {
  // Nine bytes make three RGB entries, so the valid indices are 0 to 2.
  const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 128, 255, 20, 30, 40};
  struct Case {
    const char* name;
    int width, depth, colourType;
    std::vector<std::uint8_t> palette, transparency;
    std::vector<std::vector<std::uint8_t>> rows;
    bool quick;
  };
  // Packed pixels start at the high bits: 0x24, 0x80 at 2 bits reads as 0, 2, 1, 0, 2. In the
  // refused row 0x2c reads as 0, 2, 3, 0, and index 3 has no entry. A transparency list shorter
  // than the palette leaves the remaining colours opaque.
  const Case cases[] = {
      {"2-bit palette, odd width", 5, 2, 3, palette, {}, {{0x24, 0x80}, {0x90, 0x00}}, true},
      {"4-bit palette with transparency",
       3,
       4,
       3,
       palette,
       {0, 200},
       {{0x01, 0x20}, {0x12, 0x10}},
       true},
      {"8-bit palette", 3, 8, 3, palette, {}, {{0, 1, 2}, {2, 1, 0}}, true},
      {"4-bit grey", 3, 4, 0, {}, {}, {{0x0f, 0x70}, {0xf3, 0x80}}, true},
      {"1-bit grey", 3, 1, 0, {}, {}, {{0xa0}, {0x40}}, true},
      {"index past the palette", 5, 2, 3, palette, {}, {{0x2c, 0x00}, {0x00, 0x00}}, false},
      {"transparency longer than the palette",
       3,
       8,
       3,
       palette,
       {1, 2, 3, 4},
       {{0, 1, 2}, {2, 1, 0}},
       false},
      {"palette in a grey file", 3, 8, 0, palette, {}, {{0, 1, 2}, {2, 1, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes =
        craftedPng(c.width, 2, c.depth, c.colourType, c.palette, c.transparency, c.rows);
    // Stays empty when the engine refuses the file, which is no failure by itself for these odd
    // files; the checks below depend on it.
    std::optional<std::vector<std::uint32_t>> engine;
    try {
      engine = engineSurfacePixels(bytes);
    } catch (const std::exception&) {
    }
    auto quick = detail::decodeRgbPng(bytes);
    EXPECT_EQ(bool(quick), c.quick);
    if (quick) {
      // The quickest path must not accept a file that the engine rejects, so an accepted file
      // needs an engine result to compare with.
      ASSERT_TRUE(engine);
      EXPECT_TRUE(testing::allPixels(*quick) == *engine);
    }
    // What it refuses and the engine reads, the drawing surface shows as the engine does.
    if (!quick && engine) {
      // Goes through the whole decodeImage chain, so a wrong reading by libpng's path would show
      // here as well. When the engine refuses the file too, there is nothing to compare.
      EXPECT_TRUE(testing::allPixels(decodeImage(bytes)) == *engine);
    }
  }
}

}  // namespace
}  // namespace tarnwick::raster
