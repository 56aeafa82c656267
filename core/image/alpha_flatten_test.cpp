// Transparency of inputs written to JPEG: composited onto white, never the colour hidden
// under the alpha. Fixtures are made with the engine's API; results are compared with the
// image flattened onto white.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/compress_image.h"
#include "core/image/convert_image.h"
#include "core/image/engine.h"
#include "core/image/magick_io.h"
#include "core/image/resize_image.h"

namespace tarnwick::image {
namespace {

// Both sides are multiples of 16, and so is the colour edge at x = 32, so no JPEG block mixes the
// two halves.
constexpr int kW = 64, kH = 48;
constexpr int kAlpha = 20;  // 8 % opaque

// Left half fully transparent over a hidden green, right half red 8 % opaque over nothing
// else: what a viewer shows is white and a pale pink.
std::vector<std::uint8_t> straightRgba() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool left = x < kW / 2;
      const std::uint8_t px[] = {std::uint8_t(left ? 0 : 255), std::uint8_t(left ? 255 : 0), 0,
                                 std::uint8_t(left ? 0 : kAlpha)};
      rgba.insert(rgba.end(), std::begin(px), std::end(px));
    }
  return rgba;
}

// The reference: each pixel a·c + (1 − a)·255.
std::vector<double> flattenedReference() {
  const auto rgba = straightRgba();
  std::vector<double> rgb;
  // On the left a is 0, which gives pure white whatever the hidden colour. On the right a is
  // 20/255, so red stays 255 while green and blue become 235.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const double a = rgba[i + 3] / 255.0;
    for (int k = 0; k < 3; ++k) rgb.push_back(a * rgba[i + k] + (1 - a) * 255);
  }
  return rgb;
}

// Encodes the test pixels in the named format. The depth sets the precision written; the samples
// themselves start as 8-bit.
std::vector<std::uint8_t> fixture(const std::string& magick, int depth) {
  ensureEngine();
  const auto rgba = straightRgba();
  Magick::Image image;
  image.read(kW, kH, "RGBA", Magick::CharPixel, rgba.data());
  image.depth(std::size_t(depth));
  if (magick == "WEBP") image.defineValue("webp", "lossless", "true");
  // Without this the WebP encoder may alter the colour under fully transparent pixels, and the
  // hidden green that the test relies on could vanish from the input.
  if (magick == "WEBP") image.defineValue("webp", "exact", "true");
  image.magick(magick);
  Magick::Blob blob;
  image.write(&blob);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  // Copies the bytes, since the blob releases its memory on return.
  return {data, data + blob.length()};
}

// Peak signal-to-noise ratio in decibels over all samples; higher means closer. The decoded image
// must be kW by kH, as the buffer is sized for that.
double psnrAgainstReference(const EncodedBlob& jpeg) {
  Magick::Image image(Magick::Blob(jpeg.bytes.data(), jpeg.bytes.size()));
  std::vector<std::uint8_t> rgb(std::size_t(kW) * kH * 3);
  image.write(0, 0, kW, kH, "RGB", Magick::CharPixel, rgb.data());
  const auto want = flattenedReference();
  double sum = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) sum += (rgb[i] - want[i]) * (rgb[i] - want[i]);
  const double mse = sum / double(rgb.size());
  // Identical images would divide by zero, so they get a fixed high score.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs each input through each command, which also covers a resize that changes no dimension and
// could be tempted to skip pixel work.
TEST(AlphaOntoWhite, EveryEngineCommandFlattensForJpeg) {
  struct Input {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Input inputs[] = {
      {"8-bit PNG", fixture("PNG", 8)},
      {"16-bit PNG", fixture("PNG", 16)},
      {"lossless WebP", fixture("WEBP", 8)},
      {"TIFF", fixture("TIFF", 8)},
  };
  using Command = EncodedBlob (*)(ImageBytes);
  struct Named {
    const char* name;
    Command run;
  };
  const Named commands[] = {
      {"convert", [](ImageBytes b) { return convertImage(b, "jpeg", 95); }},
      {"compress", [](ImageBytes b) { return compressImage(b, 95, "jpg"); }},
      {"resize to its own size",
       [](ImageBytes b) {
         return resizeImage(b, {kW, kH, false}, "jpeg", ResizeEncoding{95, false});
       }},
  };
  for (const auto& input : inputs) {
    for (const auto& command : commands) {
      const EncodedBlob out = command.run(input.bytes);
      EXPECT_EQ(out.mediaType, "image/jpeg");
      // 40 dB allows a mean squared error of about 6.5. Had the hidden green survived, two of
      // three channels would be off by 255 in half the pixels, giving under 5 dB.
      EXPECT_GT(psnrAgainstReference(out), 40) << input.name << ", " << command.name;
    }
  }
}

TEST(AlphaOntoWhite, ResizedAndPaletteInputsToo) {
  // A GIF's transparency is a palette entry whose colour is usually black.
  ensureEngine();
  // Four zero bytes a pixel mean black with zero alpha, so a lost alpha channel would show as
  // black.
  const std::vector<std::uint8_t> clearBlack(std::size_t(kW) * kH * 4, 0);
  Magick::Image gif;
  gif.read(kW, kH, "RGBA", Magick::CharPixel, clearBlack.data());
  gif.magick("GIF");
  Magick::Blob blob;
  gif.write(&blob);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  const std::vector<std::uint8_t> bytes(data, data + blob.length());
  const EncodedBlob out = resizeImage(bytes, {kW / 2, kH / 2, false}, "jpeg", {});
  Magick::Image back(Magick::Blob(out.bytes.data(), out.bytes.size()));
  EXPECT_EQ(back.columns(), std::size_t(kW / 2));
  // The output is 32 by 24, so (16, 12) is its centre.
  const Magick::ColorRGB centre = back.pixelColor(kW / 4, kH / 4);
  // Leaves room for JPEG rounding: 0.98 is about 250 of 255, while surviving black would be near
  // 0.
  EXPECT_GT(centre.red(), 0.98);
  EXPECT_GT(centre.green(), 0.98);
  EXPECT_GT(centre.blue(), 0.98);
}

// The counterpart to the tests above: flattening must not reach formats that can store
// transparency.
TEST(AlphaOntoWhite, OutputsWithAlphaKeepIt) {
  for (const char* format : {"png", "webp", "tiff", "bmp"}) {
    const EncodedBlob out = convertImage(fixture("PNG", 8), format, 90);
    Magick::Image back(Magick::Blob(out.bytes.data(), out.bytes.size()));
    EXPECT_TRUE(back.matte()) << format;
  }
}

}  // namespace
}  // namespace tarnwick::image
