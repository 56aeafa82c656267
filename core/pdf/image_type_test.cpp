#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/image/format_sniff.h"
#include "core/pdf/image_type.h"

namespace tarnwick::pdf {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Combine to PDF names an image's format as the engine's dispatch and the command line's
// naming of standard input do: one table answers all three.
TEST(DetectImageType, AgreesWithTheCoreSniffingTable) {
  const std::string longComment = "<!--" + std::string(2000, ' ') + "-->";
  struct Case {
    std::string bytes;
    ImageType type;
    const char* extension;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0rest", ImageType::Jpeg, ".jpg"},
      {"\x89PNG\r\n\x1a\nrest", ImageType::Png, ".png"},
      {"GIF89a rest", ImageType::Gif, ".gif"},
      {std::string("RIFF\4\0\0\0WEBPVP8 ", 16), ImageType::Webp, ".webp"},
      {std::string("II*\0\x08\0\0\0", 8), ImageType::Tiff, ".tif"},
      {std::string("\0\0\0\x18"
                   "ftypavif",
                   12),
       ImageType::Avif, ".avif"},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12),
       ImageType::Heic, ".heic"},
      // A video's brand is no image: the engine, not the HEIF reader, gets to say so.
      {std::string("\0\0\0\x18"
                   "ftypmp42",
                   12),
       ImageType::Unknown, ""},
      // SVG as the engine's dispatch reads it: BOM, capitals, a prologue past the first KiB.
      {"\xEF\xBB\xBF<?XML version=\"1.0\"?><SVG/>", ImageType::Svg, ".svg"},
      {longComment + "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", ImageType::Svg, ".svg"},
      {"plain text, no image", ImageType::Unknown, ""},
  };
  for (const auto& c : cases) {
    const auto bytes = bytesOf(c.bytes);
    EXPECT_EQ(detectImageType(bytes), c.type) << c.bytes;
    EXPECT_EQ(image::extensionFromBytes(bytes), c.extension) << c.bytes;
  }
}

}  // namespace
}  // namespace tarnwick::pdf
