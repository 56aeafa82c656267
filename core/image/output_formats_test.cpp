// The outputs the engine's own writers cannot give as they are: SVG documents wrapping the
// image, multi-size ICO files for images of any size, and the formats that are never written.
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/decode_pixels.h"
#include "core/image/encode_output.h"
#include "core/image/formats.h"
#include "core/image/resize_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using testing::makeImage;

// Red left half, blue right half.
std::vector<std::uint8_t> halves(int w, int h) {
  // For an odd width the blue half takes the spare column: 5 is split into 2 and 3.
  return makeImage("-size " + std::to_string(w / 2) + "x" + std::to_string(h) + " xc:red -size " +
                       std::to_string(w - w / 2) + "x" + std::to_string(h) + " xc:blue +append",
                   "png");
}

std::array<int, 4> bgraAt(const DecodedPixels& p, int x, int y) {
  // Rows are packed without padding, four bytes a pixel: (5, 15) in a 40-wide image starts at byte
  // (15 * 40 + 5) * 4 = 2420.
  const std::uint8_t* px = &p.bgra[(std::size_t(y) * p.width + x) * 4];
  return {px[0], px[1], px[2], px[3]};
}

TEST(SvgOutput, WrapsTheImageAndDecodesBackToItsPixels) {
  const EncodedBlob out = convertImage(halves(40, 30), "svg", 90);
  EXPECT_EQ(out.mediaType, "image/svg+xml");
  const std::string text(out.bytes.begin(), out.bytes.end());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("width=\"40\" height=\"30\" viewBox=\"0 0 40 30\""), std::string::npos);
  EXPECT_NE(text.find("data:image/png;base64,"), std::string::npos);
  // No path of a temporary file may end up in the document.
  EXPECT_EQ(text.find("/tmp"), std::string::npos);

  const DecodedPixels back = decodePixels(out.bytes);
  ASSERT_EQ(back.width, 40);
  ASSERT_EQ(back.height, 30);
  // The embedded PNG is lossless, so the colours are compared exactly. The order is BGRA, which
  // puts red in the third byte.
  EXPECT_EQ(bgraAt(back, 5, 15), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(bgraAt(back, 35, 15), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(SvgOutput, ResizedToo) {
  const EncodedBlob out = resizeImage(halves(400, 300), {200, 200, true}, "svg");
  const DecodedPixels back = decodePixels(out.bytes);
  // 400 x 300 fits a 200 x 200 box at half size, so the height is 150 and not 200.
  EXPECT_EQ(back.width, 200);
  EXPECT_EQ(back.height, 150);
}

TEST(IcoOutput, SizesNeverExceedTheImageOrTheIcoLimit) {
  struct Case {
    std::size_t w, h;
    std::vector<int> sizes;
  };
  // The longer side sets the limit: 100 x 80 starts with its own 100 and goes on with the standard
  // sizes below it, while 20 x 10 still gets a 16. From 256 upwards the list stays the same, and
  // 256 x 256 does not list its size twice.
  const Case cases[] = {
      {4000, 3000, {256, 128, 64, 48, 32, 16}},
      {600, 300, {256, 128, 64, 48, 32, 16}},
      {256, 256, {256, 128, 64, 48, 32, 16}},
      {100, 80, {100, 64, 48, 32, 16}},
      {20, 10, {20, 16}},
      {10, 10, {10}},
  };
  for (const auto& c : cases) EXPECT_EQ(icoSizes(c.w, c.h), c.sizes) << c.w << "x" << c.h;
}

TEST(IcoOutput, ALargeImageBecomesSquarePaddedEntries) {
  const EncodedBlob out = convertImage(halves(600, 300), "ico", 90);
  EXPECT_EQ(out.mediaType, "image/x-icon");
  // ICO has no signature the engine detects, so it is read back from a file named as one.
  char path[] = "/tmp/tarnwick-ico-test-XXXXXX";
  // mkstemp replaces the X characters in place, so the path must be a writable array and not a
  // literal.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, out.bytes.data(), out.bytes.size()), ssize_t(out.bytes.size()));
  ::close(fd);
  std::list<Magick::Image> frames;
  Magick::readImages(&frames, std::string("ico:") + path);
  std::remove(path);
  std::vector<std::string> sizes;
  for (const auto& f : frames)
    sizes.push_back(std::to_string(f.columns()) + "x" + std::to_string(f.rows()));
  // The order matters as well as the sizes: the checks below take the first frame as the largest.
  EXPECT_EQ(sizes,
            (std::vector<std::string>{"256x256", "128x128", "64x64", "48x48", "32x32", "16x16"}));
  // Stops the test here, since front() on an empty list is undefined.
  ASSERT_FALSE(frames.empty());
  Magick::Image& largest = frames.front();
  // 600 x 300 fits as 256 x 128, centred: transparent above and below, the picture between.
  auto alphaAt = [&](int x, int y) {
    // ImageMagick 6 stores opacity, where 0 is opaque, so the value is inverted to read as alpha.
    return 1.0 - double(largest.pixelColor(x, y).alphaQuantum()) / 65535.0;  // Q16
  };
  // The picture fills rows 64 to 191 of the 256, so rows 10 and 245 lie in the padding and row 128
  // in the picture.
  EXPECT_LT(alphaAt(128, 10), 0.01);
  EXPECT_LT(alphaAt(128, 245), 0.01);
  EXPECT_GT(alphaAt(20, 128), 0.99);
  const Magick::ColorRGB left = largest.pixelColor(20, 128);
  const Magick::ColorRGB right = largest.pixelColor(236, 128);
  EXPECT_GT(left.red(), 0.9);
  EXPECT_GT(right.blue(), 0.9);
}

TEST(WritableFormats, CameraRawValuesAreShownButNotWritable) {
  int raw = 0;
  for (const auto& f : editorFormats()) {
    EXPECT_EQ(f.writable, !isCameraRawFormat(f.value)) << f.value;
    EXPECT_EQ(isWritableFormat(f.value), f.writable) << f.value;
    EXPECT_EQ(notWritableReason(f.value), f.writable ? "" : kCameraRawNotWritable) << f.value;
    EXPECT_EQ(f.notWritableReason, notWritableReason(f.value)) << f.value;
    if (!f.writable) {
      ++raw;
      try {
        convertImage(halves(8, 8), f.value, 90);
        // Reached only if the conversion did not throw.
        ADD_FAILURE() << f.value;
      } catch (const ImageError& e) {
        EXPECT_EQ(std::string(e.what()), kCameraRawNotWritable);
      }
    }
  }
  // Fixes the number of raw formats, which also proves that the refusal branch above ran.
  EXPECT_EQ(raw, 14);
  for (const auto& f : batchFormats()) EXPECT_TRUE(f.writable) << f.value;
  for (const auto& f : pdfImageFormats()) EXPECT_TRUE(f.writable) << f.value;
  // An unknown value is refused with its own message, distinct from the camera raw one.
  EXPECT_FALSE(isWritableFormat("jxl"));
  EXPECT_EQ(notWritableReason("jxl"), "This output format is not supported");
}

}  // namespace
}  // namespace tarnwick::image
