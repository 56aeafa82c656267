// Hostile and broken inputs: each fails fast with an error naming the cause.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/image/convert_image.h"
#include "core/image/probe_image.h"
#include "core/image/resize_image.h"
#include "core/image/test_fixtures.h"
#include "core/raster/decode.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as PNG stores its integers: 30000 is 0x7530 and becomes 00 00 75
// 30.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The length counts the data alone, while the checksum covers the type and the data. A wrong
// checksum could get the file refused for a reason the tests do not mean to check.
void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, std::uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A valid PNG header declaring width x height, with a tiny compressed body.
Bytes pngDeclaring(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  // Bit depth 8 and colour type 2 (RGB), then default compression, filter and no interlacing. With
  // the two sizes this makes the 13 bytes of an IHDR.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  // Far less than the picture declares: one row of 30000 RGB pixels alone takes 90001 bytes with
  // its filter byte.
  Bytes raw(1024, 0);
  Bytes compressed(compressBound(uLong(raw.size())));
  // n carries the buffer's capacity into compress() and the bytes used out of it, so the resize
  // must follow the call.
  uLongf n = uLongf(compressed.size());
  compress(compressed.data(), &n, raw.data(), uLong(raw.size()));
  compressed.resize(n);
  chunk(png, "IDAT", compressed);
  chunk(png, "IEND", {});
  return png;
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Matches none of the causes in the table, so a case that wrongly succeeds fails the test too.
  return "(no error)";
}

TEST(BadInput, EachFailsWithItsCause) {
  const Bytes jpeg = testing::makeImage("-size 400x300 plasma:fractal", "jpeg");
  // Half the file keeps the start of the JPEG and loses the rest of its picture data.
  const Bytes truncatedJpeg(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  const std::string text = "This is a plain text file, whatever its name says.\n";
  const Bytes textFile(text.begin(), text.end());
  const Bytes png = testing::makeImage("-size 20x10 xc:red", "png");

  struct Case {
    const char* name;
    std::function<void()> run;
    const char* cause;
  };
  // The lambdas refer to the locals above and run later in this same scope. "\xC3\x97" is the
  // multiplication sign in UTF-8.
  const Case cases[] = {
      {"zero-byte file", [&] { convertImage(Bytes{}, "png", 90); }, "empty"},
      {"truncated JPEG", [&] { convertImage(truncatedJpeg, "png", 90); }, "damaged or truncated"},
      {"text named .jpg", [&] { convertImage(textFile, "png", 90); }, "not an image"},
      {"PNG declaring 30000 x 30000", [&] { convertImage(pngDeclaring(30000, 30000), "png", 90); },
       "too large: 30000 \xC3\x97 30000"},
      {"unknown format value", [&] { convertImage(png, "jxl", 90); },
       "Unsupported output format \"jxl\""},
      {"RAW output format", [&] { convertImage(png, "cr2", 90); }, "Camera RAW formats"},
      {"negative size",
       [&] {
         resizeImage(png, {-10, 10, {}}, "png");
       },
       "negative"},
      // In memory such an image fills gigabytes, on disk it takes minutes.
      {"1 x 1 enlarged to 16384 x 16384",
       [&] {
         // 16384 x 16384 is 268,435,456 pixels, asked for from a source of one, so the input's own
         // size cannot be what is refused.
         resizeImage(testing::makeImage("-size 1x1 xc:red", "png"), {16384, 16384, false}, "bmp");
       },
       "too large: 16384 \xC3\x97 16384"},
      {"probe of a text file", [&] { probeImage(textFile); }, "not an image"},
      {"decode of a JPEG cut inside its header",
       [&] { raster::decodeImage(Bytes(jpeg.begin(), jpeg.begin() + 120)); },
       "Failed to load image"},
      {"decode of a bomb", [&] { raster::decodeImage(pngDeclaring(30000, 30000)); }, "too large"},
  };
  for (const auto& c : cases) {
    const std::string error = errorOf(c.run);
    // Only part of the message has to match, so its wording may change around the cause. The case
    // name and full message are printed on failure.
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
  }
  // The engine is still usable afterwards.
  EXPECT_EQ(testing::identify(convertImage(png, "png", 90).bytes), "PNG 20 10");
}

}  // namespace
}  // namespace tarnwick::image
