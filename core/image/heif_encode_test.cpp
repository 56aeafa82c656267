// HEIC and AVIF through libheif, read back by the engine: sizes and colours survive, and
// alpha is written as the auxiliary image HEIF keeps it in (the engine reads no HEIF alpha).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using testing::makeImage;
using testing::runCommand;

// What the engine reads from the bytes: "<w> <h>" and the sRGB colour at (x, y).
std::string readBack(const std::vector<std::uint8_t>& bytes, int x, int y) {
  const std::string path = "/tmp/tarnwick-heif-" + std::to_string(::getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::string out =
      runCommand("convert '" + path + "' -colorspace sRGB -format '%w %h " + "%[fx:int(255*p{" +
                 std::to_string(x) + "," + std::to_string(y) + "}.r+0.5)]," + "%[fx:int(255*p{" +
                 std::to_string(x) + "," + std::to_string(y) + "}.g+0.5)]," + "%[fx:int(255*p{" +
                 std::to_string(x) + "," + std::to_string(y) + "}.b+0.5)]' info: 2>/dev/null");
  std::remove(path.c_str());
  return out;
}

// "r,g,b" within a few levels of each other.
bool near(const std::string& a, const std::string& b) {
  int r1, g1, b1, r2, g2, b2;
  if (std::sscanf(a.c_str(), "%d,%d,%d", &r1, &g1, &b1) != 3 ||
      std::sscanf(b.c_str(), "%d,%d,%d", &r2, &g2, &b2) != 3) {
    return false;
  }
  return std::abs(r1 - r2) <= 12 && std::abs(g1 - g2) <= 12 && std::abs(b1 - b2) <= 12;
}

TEST(HeifOutput, SizeAlphaAndColourSurvive) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> input;
    const char* size;  // "<w> <h>"
    bool alpha;
    int x, y;
    const char* colour;
  } cases[] = {
      {"odd size", makeImage("-size 33x17 xc:'rgb(200,40,40)'", "png"), "33 17", false, 16, 8,
       "200,40,40"},
      {"alpha", makeImage("-size 32x32 xc:none -fill blue -draw 'rectangle 0,0 15,31'", "png"),
       "32 32", true, 4, 16, "0,0,255"},
      {"CMYK JPEG", makeImage("-size 40x30 xc:'rgb(20,160,60)' -colorspace CMYK", "jpeg"), "40 30",
       false, 20, 15, "20,160,60"},
      {"greyscale", makeImage("-size 40x30 xc:'gray(128)' -colorspace Gray", "png"), "40 30", false,
       20, 15, "128,128,128"},
  };
  for (const auto& c : cases) {
    for (const char* format : {"heic", "avif"}) {
      const auto bytes = convertImage(c.input, format, 90).bytes;
      const std::string back = readBack(bytes, c.x, c.y);
      const std::string text(bytes.begin(), bytes.end());
      EXPECT_EQ(text.find("auxC") != std::string::npos, c.alpha) << c.what << " " << format;
      const auto split = back.rfind(' ');
      ASSERT_NE(split, std::string::npos) << c.what << " " << format << ": " << back;
      EXPECT_EQ(back.substr(0, split), c.size) << c.what << " " << format;
      EXPECT_TRUE(near(back.substr(split + 1), c.colour))
          << c.what << " " << format << ": " << back;
    }
  }
}

}  // namespace
}  // namespace tarnwick::image
