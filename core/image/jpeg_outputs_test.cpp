// JPEG, HEIC and AVIF outputs written without the engine's writer: a plain JPEG streams
// through libjpeg-turbo (or into libheif's planes) and keeps what the engine's path kept;
// other inputs' JPEGs follow the engine's sampling rule with optimised tables.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/compress_image.h"
#include "core/image/convert_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using testing::identify;
using testing::makeImage;
using testing::runCommand;
using testing::withExifOrientation;

const std::string kIcc = "/usr/share/color/icc/ghostscript/srgb.icc";

// A camera-like JPEG: 4:2:2 chroma, an ICC profile, a comment and upright EXIF.
const std::vector<std::uint8_t>& cameraJpeg() {
  static const auto bytes = withExifOrientation(
      makeImage("-size 321x241 -seed 5 plasma:fractal -blur 0x2 -profile " + kIcc +
                    " -set comment 'taken at dawn' -sampling-factor 2x1 -quality 92",
                "jpeg"),
      1);
  return bytes;
}

std::string saved(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const std::string path = "/tmp/tarnwick-jpeg-outputs-" + std::to_string(::getpid()) + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::string pa = saved(a, "a"), pb = saved(b, "b");
  const std::string text =
      runCommand("compare -metric PSNR '" + pa + "' '" + pb + "' -colorspace sRGB null: 2>&1");
  std::remove(pa.c_str());
  std::remove(pb.c_str());
  return text.rfind("inf", 0) == 0 ? 1e9 : std::atof(text.c_str());
}

// A HEIF colour box holding an ICC profile (the engine does not report it).
bool carriesIcc(const std::vector<std::uint8_t>& heif) {
  const std::string box = "colrprof";
  return std::search(heif.begin(), heif.end(), box.begin(), box.end()) != heif.end();
}

const char* kKept = "%w %h %[jpeg:sampling-factor] %[exif:Orientation] %c|";

TEST(PlainJpegOutput, KeepsTheMarkersAndSamplingAndNeverExceedsTheEnginesWriter) {
  const auto out = compressImage(cameraJpeg(), 75, "jpeg", false);
  EXPECT_EQ(out.mediaType, "image/jpeg");
  EXPECT_EQ(identify(out.bytes, kKept), "321 241 2x1,1x1,1x1 1 taken at dawn|");
  EXPECT_NE(identify(out.bytes, "%[profile:icc]"), "");
  EXPECT_NE(identify(cameraJpeg(), "%[profile:icc]"), "") << "the fixture has a profile";
  // What the engine itself writes for the same file and quality: the same markers, its own
  // Huffman tables.
  const std::string source = saved(cameraJpeg(), "source.jpg");
  const std::string engine = runCommand("convert '" + source + "' -quality 75 jpeg:- 2>/dev/null");
  std::remove(source.c_str());
  EXPECT_LE(out.bytes.size(), engine.size());
  EXPECT_GT(psnr(out.bytes, {engine.begin(), engine.end()}), 45.0);

  const auto stripped = compressImage(cameraJpeg(), 75, "jpeg", true);
  EXPECT_EQ(identify(stripped.bytes, kKept), "321 241 2x1,1x1,1x1  |");
  EXPECT_EQ(identify(stripped.bytes, "%[profile:icc]"), "");
  EXPECT_LT(stripped.bytes.size(), out.bytes.size());
}

TEST(PlainJpegOutput, OtherFilesStillComeOutRight) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    const char* expected;  // kKept of the output
  };
  const auto plain = makeImage("-size 64x48 -seed 2 plasma:fractal -quality 90", "jpeg");
  std::vector<std::uint8_t> truncated(plain.begin(), plain.begin() + plain.size() * 2 / 3);
  const Case cases[] = {
      // Turned upright, the EXIF then saying so.
      {"orientation 6", withExifOrientation(plain, 6), "48 64 1x1,1x1,1x1 1 |"},
      {"grey", makeImage("-size 64x48 gradient: -colorspace Gray -quality 90", "jpeg"),
       "64 48 1x1  |"},
      {"CMYK", makeImage("-size 64x48 xc:teal -colorspace CMYK -quality 90", "jpeg"),
       "64 48 1x1,1x1,1x1,1x1  |"},
  };
  for (const Case& c : cases) {
    const auto out = convertImage(c.input, "jpeg", 80);
    EXPECT_EQ(identify(out.bytes, kKept), c.expected) << c.name;
  }
  // The engine's answer, not half a picture.
  EXPECT_THROW(convertImage(truncated, "jpeg", 80), ImageError);
}

TEST(EngineJpegOutput, SamplesChromaAsTheEngineDidAndKeepsTheProfile) {
  const auto png = makeImage("-size 80x60 -seed 4 plasma:fractal -profile " + kIcc, "png");
  for (const auto& [quality, sampling] :
       {std::pair{75, "2x2,1x1,1x1"}, std::pair{90, "1x1,1x1,1x1"}}) {
    const auto out = convertImage(png, "jpeg", quality);
    EXPECT_EQ(identify(out.bytes, "%[jpeg:sampling-factor]"), sampling) << quality;
    EXPECT_NE(identify(out.bytes, "%[profile:icc]"), "") << quality;
    EXPECT_GT(psnr(out.bytes, png), 25.0) << quality;  // plasma is all fine detail
  }
}

TEST(PlainJpegOutput, HeifOutputsOfOddSizesKeepTheProfileAndThePicture) {
  for (const char* format : {"heic", "avif"}) {
    const auto out = convertImage(cameraJpeg(), format, 90);
    EXPECT_EQ(identify(out.bytes, "%w %h"), "321 241") << format;
    EXPECT_TRUE(carriesIcc(out.bytes)) << format;
    EXPECT_GT(psnr(out.bytes, cameraJpeg()), 36.0) << format;
    const auto stripped = convertImage(cameraJpeg(), format, 90, true);
    EXPECT_FALSE(carriesIcc(stripped.bytes)) << format;
  }
}

// The default is the libheif tools' own: with the tools at hand, the very same file.
TEST(PlainJpegOutput, HeifDefaultIsTheLibheifToolsFile) {
  if (runCommand("command -v heif-enc").empty()) GTEST_SKIP() << "heif-enc is not installed";
  const auto plain =
      makeImage("-size 200x150 -seed 8 plasma:fractal -blur 0x1 -quality 90", "jpeg");
  const std::string source = saved(plain, "plain.jpg");
  for (const char* format : {"heic", "avif"}) {
    const std::string theirs = source + "." + format;
    runCommand("heif-enc '" + source + "' -o '" + theirs + "' >/dev/null 2>&1");
    const std::string expected = runCommand("cat '" + theirs + "'");
    std::remove(theirs.c_str());
    const auto ours = convertImage(plain, format, 90).bytes;
    EXPECT_EQ(std::string(ours.begin(), ours.end()), expected) << format;
  }
  std::remove(source.c_str());
}

// The orientation entry of the little-endian EXIF block withExifOrientation writes, wherever
// the container put it; 0 when there is none.
int exifOrientation(const std::vector<std::uint8_t>& file) {
  const std::uint8_t entry[] = {0x12, 0x01, 3, 0, 1, 0, 0, 0};
  const auto at = std::search(file.begin(), file.end(), std::begin(entry), std::end(entry));
  return at == file.end() || file.end() - at < 9 ? 0 : at[8];
}

// Every EXIF orientation turns the pixels as the engine's own turn does, and the output's
// EXIF then says upright.
TEST(PlainJpegOutput, TurnedFilesComeOutUprightInEveryFormat) {
  const auto stored = makeImage("-size 48x32 -seed 6 plasma:fractal -quality 95", "jpeg");
  for (int orientation = 2; orientation <= 8; ++orientation) {
    const auto input = withExifOrientation(stored, orientation);
    const std::string source = saved(input, "turned.jpg");
    const std::string engine =
        runCommand("convert '" + source + "' -auto-orient png:- 2>/dev/null");
    std::remove(source.c_str());
    const auto png = convertImage(input, "png", 90);
    EXPECT_EQ(psnr(png.bytes, {engine.begin(), engine.end()}), 1e9) << orientation;
    const char* sides = orientation >= 5 ? "32 48" : "48 32";
    for (const char* format : {"png", "webp", "heic", "jpeg"}) {
      const auto out = convertImage(input, format, 90);
      EXPECT_EQ(identify(out.bytes, "%w %h"), sides) << format << " " << orientation;
      if (std::string(format) != "heic") {
        EXPECT_EQ(exifOrientation(out.bytes), 1) << format << " " << orientation;
      }
    }
  }
}

bool holds(const std::vector<std::uint8_t>& file, const std::string& text) {
  return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
}

TEST(PlainJpegOutput, PngAndWebpHaveTheEnginesPixelsAndMetadata) {
  const std::string source = saved(cameraJpeg(), "camera.jpg");
  const std::string engine = runCommand("convert '" + source + "' png:- 2>/dev/null");
  std::remove(source.c_str());
  const auto png = convertImage(cameraJpeg(), "png", 90);
  EXPECT_EQ(psnr(png.bytes, {engine.begin(), engine.end()}), 1e9) << "the same pixels";
  for (const char* chunk : {"iCCP", "eXIf", "pHYs"}) {
    EXPECT_EQ(holds(png.bytes, chunk), engine.find(chunk) != std::string::npos) << chunk;
  }
  EXPECT_TRUE(holds(png.bytes, "iCCP"));
  EXPECT_FALSE(holds(convertImage(cameraJpeg(), "png", 90, true).bytes, "iCCP"));

  const auto webp = convertImage(cameraJpeg(), "webp", 90);
  EXPECT_EQ(identify(webp.bytes, "%m %w %h"), "WEBP 321 241");
  EXPECT_TRUE(holds(webp.bytes, "ICCP") && holds(webp.bytes, "EXIF"));
  EXPECT_GT(psnr(webp.bytes, cameraJpeg()), 36.0);
  const auto bare = convertImage(cameraJpeg(), "webp", 90, true);
  EXPECT_FALSE(holds(bare.bytes, "ICCP") || holds(bare.bytes, "EXIF"));
}

}  // namespace
}  // namespace tarnwick::image
