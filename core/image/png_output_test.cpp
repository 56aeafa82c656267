// PNG outputs of the engine's operations, written by our own writer, against the engine's
// own PNG writer on the same image: the same pixels, layout and metadata chunks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/engine.h"
#include "core/image/magick_io.h"
#include "core/image/plain_png_rewrite.h"
#include "core/image/png_output.h"
#include "core/image/resize_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::makeImage;

// One PNG chunk as the tests compare it: the four-letter type and the payload, which chunksOf
// empties or cuts where two equal images may differ. The CRC is not kept.
struct Chunk {
  std::string type;
  Bytes data;
};

// Lists a PNG's chunks in file order, so that two files can be compared one chunk at a time. It
// expects a complete PNG, as the writers here return it.
std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> out;
  // The first chunk starts after the 8-byte signature. Twelve bytes is the least a chunk takes:
  // length, type and CRC of four bytes each around an empty payload.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    // The length is big-endian and counts the payload alone: 00 00 00 0D is 13 for IHDR, so the
    // chunk after it starts at 8 + 12 + 13 = 33.
    const std::size_t n =
        std::size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    Chunk c{std::string(reinterpret_cast<const char*>(&png[at + 4]), 4),
            Bytes(png.begin() + long(at) + 8, png.begin() + long(at + 8 + n))};
    at += 12 + n;
    // Image data is compared as pixels; the time stamp and the dates of reading may tick
    // between the two writes.
    const bool date =
        c.type == "tEXt" && c.data.size() > 5 && std::memcmp(c.data.data(), "date:", 5) == 0;
    // Twelve bytes keep "date:create" or "date:modify" with its closing NUL and drop the value.
    // IDAT and tIME lose their whole payload, so just their presence and place are compared.
    if (c.type == "IDAT" || c.type == "tIME" || date) c.data.resize(date ? 12 : 0);
    // A writer may split the image data into as many IDAT chunks as it likes, so a run of them
    // counts as one.
    if (c.type == "IDAT" && !out.empty() && out.back().type == "IDAT") continue;
    out.push_back(std::move(c));
  }
  return out;
}

// The reference: the same upright read that our outputs start from, then the engine's own PNG
// coder at the same quality. The bytes are copied out because the blob holding them ends with this
// function.
Bytes enginesOwnPng(const Bytes& input, int quality) {
  Magick::Image image = detail::readUprightImage(input);
  image.quality(std::size_t(quality));
  image.magick("PNG");
  Magick::Blob blob;
  image.write(&blob);
  const auto* p = static_cast<const std::uint8_t*>(blob.data());
  return Bytes(p, p + blob.length());
}

// Decodes to 16-bit RGBA, four samples a pixel, so that files of different colour type, depth or
// palette order compare equal when they show the same image. An 8-bit sample of 0x80 becomes
// 0x8080.
std::vector<std::uint16_t> pixelsOf(const Bytes& png) {
  Magick::Image image(Magick::Blob(png.data(), png.size()));
  // The engine writes into this buffer without growing it, so it has its full size first: 300x200
  // needs 240000 samples.
  std::vector<std::uint16_t> rgba(image.columns() * image.rows() * 4);
  image.write(0, 0, image.columns(), image.rows(), "RGBA", Magick::ShortPixel, rgba.data());
  return rgba;
}

// Chunk types and sizes for failure messages, such as "IHDR(13) IDAT(0) IEND(0) "; IDAT shows 0
// because chunksOf emptied it.
std::string describe(const std::vector<Chunk>& chunks) {
  std::string s;
  for (const Chunk& c : chunks) s += c.type + "(" + std::to_string(c.data.size()) + ") ";
  return s;
}

TEST(PngOutput, MatchesTheEnginesOwnWriter) {
  ensureEngine();
  const std::string icc = "/usr/share/color/icc/ghostscript/srgb.icc";
  // The profile is optional: on a machine without the file, the two cases that use it run without
  // a profile instead of failing.
  const bool haveIcc = testing::runCommand("test -r " + icc + " && echo yes") == "yes\n";
  struct Case {
    const char* name;
    Bytes input;
    int quality;
    bool plain = false;  // a PNG whose pixels are read without the engine
  };
  const Bytes screenshot = makeImage(
      "-size 640x400 xc:'#f3f3f3' -fill '#2b579a' -draw 'rectangle 0,0 640,40' -fill '#222222' "
      "-pointsize 15 -annotate +20+80 'The quick brown fox, 0123456789' -set comment note -depth 8",
      "png");
  // The 16-bit PNGs leave plain false: the plain reader must decline them just as it does the
  // JPEGs and the GIF.
  const Case cases[] = {
      {"photo with resolution and comment",
       makeImage("-size 300x200 plasma:fractal -set comment hello -density 300" +
                     (haveIcc ? " -profile " + icc : std::string()),
                 "jpeg"),
       90},
      {"photo with EXIF",
       testing::withExifOrientation(makeImage("-size 120x80 plasma:fractal", "jpeg"), 1), 90},
      {"16-bit colour", makeImage("-size 300x200 gradient:red-blue -depth 16", "png"), 90},
      {"16-bit grey",
       makeImage("-size 200x100 gradient:white-black -colorspace Gray -depth 16", "png"), 75},
      {"translucent, few colours",
       makeImage("-size 120x80 xc:none -fill '#ff000080' -draw 'circle 60,40 60,5'", "png"), 90,
       true},
      {"palette GIF",
       makeImage("-size 90x60 xc:white -fill black -draw 'rectangle 5,5 40,40' -fill red "
                 "-draw 'circle 60,30 60,10'",
                 "gif"),
       90},
      {"CMYK JPEG", makeImage("-size 64x48 plasma:fractal -colorspace CMYK", "jpeg"), 90},
      {"one pixel", makeImage("-size 1x1 xc:'#336699'", "png"), 5, true},
      {"several bands", makeImage("-size 1400x1400 gradient:red-blue +noise Gaussian", "jpeg"), 90},
      // PNG inputs of each colour type the plain reader takes; the engine writes its text
      // chunks (the comment, the dates) after the pixels.
      {"PNG screenshot with a comment", screenshot, 90, true},
      {"PNG photo with resolution and profile",
       makeImage("-size 200x150 plasma:fractal -density 72 -units PixelsPerInch -depth 8" +
                     (haveIcc ? " -profile " + icc : std::string()),
                 "png"),
       75, true},
      {"PNG grey, 4 bits",
       makeImage("-size 64x40 gradient:white-black -colorspace Gray -depth 4", "png"), 90, true},
      {"PNG grey with alpha",
       makeImage("-size 60x300 gradient:white-black -colorspace Gray -alpha set -channel A "
                 "-fx 'i/w' +channel -depth 8",
                 "png"),
       90, true},
      {"PNG RGBA",
       makeImage("-size 50x30 plasma:fractal -alpha set -channel A -evaluate set 40% "
                 "+channel -depth 8",
                 "png"),
       61, true},
      {"PNG palette with transparency",
       makeImage("-size 120x80 xc:none -fill '#ff000080' -draw 'circle 60,40 60,5' -type "
                 "PaletteAlpha",
                 "png8"),
       90, true},
  };
  // Each case is checked twice: the plain rewrite against our writer fed by the engine, where the
  // plain reader takes the input, and then convertImage against the engine's own writer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.input.empty());
    // Pins which inputs take the plain path. Without this, a reader that declined everything would
    // leave the loop below at once and its comparisons would pass unrun.
    EXPECT_EQ(bool(detail::rewritePlainPng(c.input, c.quality, false)), c.plain);
    for (const bool strip : {false, true}) {
      const auto plain = detail::rewritePlainPng(c.input, c.quality, strip);
      if (!plain) break;
      SCOPED_TRACE(strip ? "stripped" : "with metadata");
      // Byte for byte what the engine's read and our writer give, but for the dates.
      Magick::Image read = detail::readUprightImage(c.input);
      // The plain rewrite was told to strip, so the engine's image must be stripped too before the
      // chunk lists can agree.
      if (strip) read.strip();
      const Bytes viaEngine = detail::writePng(read, c.quality);
      const auto a = chunksOf(*plain), b = chunksOf(viaEngine);
      // The loop indexes both lists by the same i, so unequal lengths must end the test here.
      ASSERT_EQ(a.size(), b.size()) << describe(a) << "\nagainst\n" << describe(b);
      for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].type, b[i].type);
        // Both files come from our writer, so even the palette order must agree here, unlike in
        // the comparison with the engine's writer below.
        EXPECT_EQ(a[i].data, b[i].data) << a[i].type;
      }
      // chunksOf dropped the image data, so this is the check that covers the pixels.
      EXPECT_TRUE(pixelsOf(*plain) == pixelsOf(viaEngine));
    }
    const Bytes ours = convertImage(c.input, "png", c.quality).bytes;
    const Bytes theirs = enginesOwnPng(c.input, c.quality);
    const auto a = chunksOf(ours), b = chunksOf(theirs);
    ASSERT_EQ(a.size(), b.size()) << describe(a) << "\nagainst\n" << describe(b);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].type, b[i].type) << describe(a) << "\nagainst\n" << describe(b);
      // The palette's order is the writer's own; its chunks are compared by size.
      if (a[i].type == "PLTE" || a[i].type == "tRNS" || a[i].type == "bKGD")
        EXPECT_EQ(a[i].data.size(), b[i].data.size()) << a[i].type;
      else
        EXPECT_EQ(a[i].data, b[i].data) << a[i].type;
    }
    EXPECT_TRUE(pixelsOf(ours) == pixelsOf(theirs));
  }
}

// A 400x300 photo fitted into 250x250 becomes 250x188. Twice 250 is more than 400, so
// readShrunkUpright declines and the full read and engine resize are what is tested.
TEST(PngOutput, ResizedAndStrippedOutputsKeepTheEnginesPixels) {
  const Bytes input =
      testing::withExifOrientation(makeImage("-size 400x300 plasma:fractal", "jpeg"), 1);
  ResizeEncoding stripped;
  stripped.stripMetadata = true;
  // Less than half the size, so the engine resizes (smaller targets decode at a DCT scale).
  const Bytes ours = resizeImage(input, {250, 250, true}, "png", stripped).bytes;
  // The reference takes the steps of resizeAndEncode in the same order: upright read, strip,
  // resize, write.
  Magick::Image reference = detail::readUprightImage(input);
  reference.strip();
  reference.resize(Magick::Geometry("250x250"));
  reference.magick("PNG");
  Magick::Blob blob;
  reference.write(&blob);
  const auto* p = static_cast<const std::uint8_t*>(blob.data());
  const Bytes theirs(p, p + blob.length());
  EXPECT_TRUE(pixelsOf(ours) == pixelsOf(theirs));
  // Equal pixels say nothing about metadata, so the EXIF given to the input is looked for
  // separately.
  for (const Chunk& c : chunksOf(ours)) EXPECT_NE(c.type, "eXIf");
}

// Past the engine's memory share its pixel cache goes to disk, where a row is read into a
// buffer rather than pointed at: the writer's threads must each read into their own.
TEST(PngOutput, APixelCacheOnDiskGivesTheSamePixelsOnEveryThread) {
  ensureEngine();
  const Bytes input = makeImage("-size 2400x1600 gradient:red-blue +noise Gaussian", "png");
  Magick::Image inMemory = detail::readUprightImage(input);
  // Made before the limits drop, so the expected pixels come from a read under the normal limits.
  const Bytes expected = detail::writePng(inMemory, 90);
  // The limits hold for the whole process, so the old values are kept to be put back for later
  // tests.
  const auto memory = MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource);
  const auto map = MagickCore::GetMagickResourceLimit(MagickCore::MapResource);
  // At 8 bytes a pixel, 2400x1600 needs about 29 MiB against a limit of 1 MiB. The map limit drops
  // as well, or the engine could memory-map the cache instead of using plain disk reads.
  MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, 1 << 20);
  MagickCore::SetMagickResourceLimit(MagickCore::MapResource, 1 << 20);
  // A clash between threads depends on timing, so one good run proves little; each run reads the
  // image afresh.
  for (int run = 0; run < 3; ++run) {
    Magick::Image onDisk = detail::readUprightImage(input);
    // If the cache were still in memory, the comparison below would pass without testing disk
    // reads.
    ASSERT_EQ(MagickCore::GetImagePixelCacheType(onDisk.constImage()), MagickCore::DiskCache);
    const Bytes written = detail::writePng(onDisk, 90);
    EXPECT_TRUE(pixelsOf(written) == pixelsOf(expected)) << "run " << run;
  }
  MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, memory);
  MagickCore::SetMagickResourceLimit(MagickCore::MapResource, map);
}

}  // namespace
}  // namespace tarnwick::image
