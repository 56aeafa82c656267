// SVG inputs through the engine: sizes as a browser gives them, every engine operation, and
// the errors of documents that cannot be drawn.
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

TEST(SvgInput, ProbeSizesLikeABrowser) {
  struct Case {
    const char* attributes;
    std::size_t width, height;
  };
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
  for (const std::string& prefix :
       {std::string("<?xml version=\"1.0\"?>\n"), std::string("\xEF\xBB\xBF  \n"),
        std::string("<!-- made by hand -->\n<!DOCTYPE svg>\n")}) {
    const ImageSize size = probeImage(bytesOf(prefix + body));
    EXPECT_EQ(size.width, 7u) << prefix;
    EXPECT_EQ(size.height, 9u) << prefix;
  }
}

TEST(SvgInput, ConvertsResizesAndPreviews) {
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
  const Case cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect",
       "The SVG image cannot be read"},
      {"<?xml version=\"1.0\"?><svg", "The SVG image cannot be read"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40000\" height=\"10\"/>",
       "The image is too large: 40000 \xC3\x97 10 pixels"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"10\"/>",
       "The image has no pixels"},
  };
  for (const auto& c : cases) {
    const auto input = bytesOf(c.input);
    for (int operation = 0; operation < 2; ++operation) {
      try {
        if (operation == 0) {
          probeImage(input);
        } else {
          convertImage(input, "png", 90);
        }
        ADD_FAILURE() << c.input << " was accepted";
      } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.input << ": " << e.what();
        EXPECT_EQ(std::string(e.what()).find("security policy"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::image
