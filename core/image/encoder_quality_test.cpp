// The quality number against the real encoders: higher is better and larger in every lossy
// format, and the default makes a photo's HEIC and AVIF smaller than its JPEG at no lower
// PSNR than the libheif tools' default.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/encoder_quality.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using testing::makeImage;
using testing::runCommand;

// A photo-like picture: soft shapes with fine grain, as a camera would save it.
const std::vector<std::uint8_t>& photoJpeg() {
  static const auto bytes = makeImage(
      "-size 800x600 -seed 11 plasma:fractal -blur 0x3 -attenuate 0.15 +noise Gaussian "
      "-quality 92",
      "jpeg");
  return bytes;
}

std::string saved(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const std::string path = "/tmp/tarnwick-quality-" + std::to_string(::getpid()) + "-" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// PSNR in dB of the encoded bytes against the JPEG's pixels, compared in sRGB (the engine
// reads HEIF as YCbCr).
double psnr(const std::vector<std::uint8_t>& encoded) {
  const std::string reference = saved(photoJpeg(), "reference.jpg");
  const std::string candidate = saved(encoded, "candidate");
  const std::string decoded = candidate + ".png";
  runCommand("convert '" + candidate + "' -colorspace sRGB '" + decoded + "' 2>/dev/null");
  const std::string text =
      runCommand("compare -metric PSNR '" + reference + "' '" + decoded + "' null: 2>&1");
  std::remove(reference.c_str());
  std::remove(candidate.c_str());
  std::remove(decoded.c_str());
  return std::atof(text.c_str());
}

TEST(EncoderQuality, IncreasesWithTheNumberAndKeepsTheTop) {
  for (const char* format : {"JPEG", "WEBP", "HEIC", "AVIF"}) {
    int last = 0;
    for (int q = -5; q <= 105; ++q) {
      const int encoder = encoderQuality(format, q);
      EXPECT_GE(encoder, last) << format << " " << q;
      EXPECT_GE(encoder, 1) << format << " " << q;
      last = encoder;
    }
    EXPECT_EQ(encoderQuality(format, 100), 100) << format;
  }
}

TEST(EncoderQuality, HigherIsBetterAndLargerAndTheDefaultBeatsTheSource) {
  for (const char* format : {"jpeg", "webp", "heic", "avif"}) {
    std::size_t lastSize = 0;
    double lastPsnr = 0;
    for (int q : {30, 60, 90, 100}) {
      const auto out = convertImage(photoJpeg(), format, q).bytes;
      const double db = psnr(out);
      EXPECT_GT(out.size(), lastSize) << format << " " << q;
      EXPECT_GE(db, lastPsnr - 0.05) << format << " " << q;
      if (q == 90 && std::string(format) != "jpeg") {
        EXPECT_LT(out.size(), photoJpeg().size()) << format;
        // What heif-enc's own default gives this picture (HEIC 40.8 dB, AVIF 37.7).
        EXPECT_GE(db, std::string(format) == "heic" ? 40.5 : 37.5) << format;
      }
      lastSize = out.size();
      lastPsnr = db;
    }
  }
}

}  // namespace
}  // namespace tarnwick::image
