// SVG inputs through the engine: sizes as a browser gives them, every engine operation, and
// the errors of documents that cannot be drawn.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/image/convert_image.h"
#include "core/image/preview_image.h"
#include "core/image/probe_image.h"
#include "core/image/resize_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> svg(const std::string& rootAttributes, const std::string& body = "") {
  return bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + ">" + body +
                 "</svg>");
}

// Encodes three bytes at a time and pads a short last group with "=". The single byte "M" (0x4D)
// becomes "TQ==": its top six bits are 19, the other two with four zero bits are 16.
std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte matters for the PNG data: a negative char would spread its sign
    // over the upper bits.
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= std::uint8_t(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// A small PNG whose header declares side x side pixels: a decompression bomb.
std::string pngDeclaring(std::uint32_t side) {
  // A PNG chunk is the length, the type, the data and a CRC. The length counts the data alone,
  // while the CRC covers type and data, which is why the two are joined first.
  auto chunk = [](std::string& png, const char* type, const std::string& data) {
    auto put32 = [&](std::uint32_t v) {
      // PNG stores numbers with the highest byte first: 30000 (0x7530) is written as 00 00 75 30.
      for (int shift = 24; shift >= 0; shift -= 8) png += char(v >> shift);
    };
    put32(std::uint32_t(data.size()));
    const std::string body = std::string(type) + data;
    png += body;
    put32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  // Writes the same side twice, as the width and then the height.
  for (int i = 0; i < 2; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char(side >> shift);
  }
  // The length is given because the literal contains zero bytes, at which a plain conversion from
  // a C string would stop.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  // Only 1024 bytes of pixel data stand behind the declared size, so the file stays tiny whatever
  // the header claims.
  std::string raw(1024, '\0'), packed(compressBound(1024), '\0');
  // Holds the room available on the way in and the compressed length on the way out; the buffer is
  // then cut to it.
  uLongf n = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  packed.resize(n);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// The href goes between double quotes without escaping, so it must not contain one. Base64 data
// URLs do not.
std::string withImage(const std::string& href) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image "
         "width=\"10\" height=\"10\" href=\"" +
         href + "\"/></svg>";
}

TEST(SvgInput, ProbeSizesLikeABrowser) {
  struct Case {
    const char* attributes;
    std::size_t width, height;
  };
  // Traced through the sizing rules: a height of 60 with a 20 x 10 viewBox has ratio 2 and gives a
  // width of 120. Two sides of 100 % count as missing, so only the ratio is left, and 2 fills 300
  // x 150 exactly. A width of 60 without a viewBox takes the default height of 150.
  const Case cases[] = {
      {"width=\"120\" height=\"80\"", 120, 80},
      {"width=\"2in\" height=\"10mm\"", 192, 38},  // 96 dpi; 37.8 rounds up
      {"width=\"10.2\" height=\"5\"", 11, 5},
      {"width=\"100\" height=\"100\" viewBox=\"0 0 10 40\"", 100, 100},
      {"viewBox=\"0 0 100 200\"", 75, 150},  // contained in 300 x 150
      {"viewBox=\"0 0 400 100\"", 300, 75},
      {"width=\"100%\" height=\"100%\" viewBox=\"0 0 20 10\"", 300, 150},
      {"width=\"60\" viewBox=\"0 0 20 10\"", 60, 30},
      {"height=\"60\" viewBox=\"0 0 20 10\"", 120, 60},
      {"width=\"60\"", 60, 150},
      {"", 300, 150},
  };
  for (const auto& c : cases) {
    const auto input = svg(c.attributes);
    const ImageSize size = probeImage(input);
    EXPECT_EQ(size.width, c.width) << c.attributes;
    EXPECT_EQ(size.height, c.height) << c.attributes;
    // The engine reads the same pixels the probe promises.
    EXPECT_EQ(testing::identify(convertImage(input, "png", 90).bytes),
              "PNG " + std::to_string(c.width) + " " + std::to_string(c.height))
        << c.attributes;
  }
}

TEST(SvgInput, RecognisedByContentWithProlog) {
  const std::string body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"9\"/>";
  // Three ways in: the XML declaration is accepted by itself, the byte-order mark and blanks are
  // stripped before the root is compared, and the comment and document type have to be walked over
  // to reach the root element.
  for (const std::string& prefix :
       {std::string("<?xml version=\"1.0\"?>\n"), std::string("\xEF\xBB\xBF  \n"),
        std::string("<!-- made by hand -->\n<!DOCTYPE svg>\n")}) {
    const ImageSize size = probeImage(bytesOf(prefix + body));
    EXPECT_EQ(size.width, 7u) << prefix;
    EXPECT_EQ(size.height, 9u) << prefix;
  }
}

TEST(SvgInput, ConvertsResizesAndPreviews) {
  // The rectangle covers the left 20 of 40 columns, so the points sampled at x = 5 and x = 30 fall
  // one on each side of its edge.
  const auto input = svg("width=\"40\" height=\"20\"",
                         "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" "
                         "fill=\"#ff0000\"/>");
  const EncodedBlob png = convertImage(input, "png", 90);
  EXPECT_EQ(png.mediaType, "image/png");
  EXPECT_EQ(testing::identify(png.bytes, "%m %w %h %[opaque]"), "PNG 40 20 false");
  // The drawn half is red and opaque, the rest transparent.
  EXPECT_EQ(testing::identify(png.bytes, "%[pixel:p{5,5}] %[pixel:p{30,5}]"),
            "srgba(255,0,0,1) srgba(0,0,0,0)");

  ResizeRequest request;
  // The box would allow a scale of 10 across and 20 down. The smaller one keeps the picture's
  // shape, hence 400 x 200; the preview below fits 20 x 10 into its box in the same way.
  request.width = 400;
  request.height = 400;
  EXPECT_EQ(testing::identify(resizeImage(input, request, "webp", {}).bytes), "WEBP 400 200");

  const EncodedBlob preview = previewImage(input, 20, 20);
  EXPECT_EQ(preview.mediaType, "image/png");  // transparent: PNG
  EXPECT_EQ(testing::identify(preview.bytes), "PNG 20 10");
}

TEST(SvgInput, FailuresNameTheCause) {
  struct Case {
    std::string input;
    const char* message;
  };
  // The last case is two documents end to end, which is not well-formed XML. It still has to fail
  // for its pictures, because they are added up before the parser runs: 12000 x 12000 is 144
  // million pixels, and both together are 288 million. In the case before it, the picture shows
  // only after two rounds of base64 decoding.
  const Case cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect",
       "The SVG image cannot be read"},
      {"<?xml version=\"1.0\"?><svg", "The SVG image cannot be read"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40000\" height=\"10\"/>",
       "The image is too large: 40000 \xC3\x97 10 pixels"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"10\"/>",
       "The image has no pixels"},
      // A tiny document embedding a bomb, directly or inside an embedded SVG.
      {withImage("data:image/png;base64," + base64(pngDeclaring(30000))),
       "The SVG image embeds images too large to process (30000 \xC3\x97 30000 pixels"},
      {withImage("data:image/svg+xml;base64," +
                 base64(withImage("data:image/png;base64," + base64(pngDeclaring(30000))))),
       "embeds images too large"},
      {withImage("data:image/png;base64," + base64(pngDeclaring(12000))) +
           withImage("data:image/png;base64," + base64(pngDeclaring(12000))),
       "embeds images too large"},
  };
  for (const auto& c : cases) {
    const auto input = bytesOf(c.input);
    // Operation 0 measures and operation 1 draws; both have to refuse the document and name the
    // same cause.
    for (int operation = 0; operation < 2; ++operation) {
      try {
        if (operation == 0) {
          probeImage(input);
        } else {
          convertImage(input, "png", 90);
        }
        ADD_FAILURE() << c.input << " was accepted";
      } catch (const ImageError& e) {
        // Looks for the message anywhere in the text, since the cases give only the part that
        // names the cause.
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.input << ": " << e.what();
        // The engine's own SVG reader is refused by the security policy, so these words in a
        // message would mean that the document had reached it instead of librsvg.
        EXPECT_EQ(std::string(e.what()).find("security policy"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::image
