// The kind each decode path dispatches on: an SVG must be taken as one however it starts
// (the engine's readers would otherwise see it), and nothing else may be.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/input_kind.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(RecogniseInput, EachKindFromItsFirstBytes) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  const struct {
    const char* name;
    Bytes bytes;
    InputKind kind;
  } cases[] = {
      {"svg", bytesOf(svg), InputKind::Svg},
      {"upper-case svg", bytesOf("<SVG width='4' height='4'/>"), InputKind::Svg},
      {"byte-order mark and blanks", bytesOf("\xEF\xBB\xBF \r\n" + svg), InputKind::Svg},
      {"xml declaration", bytesOf("<?XML version='1.0'?><x/>"), InputKind::Svg},
      {"comment and doctype first",
       bytesOf("<!-- a --><!DOCTYPE s [<!ENTITY e 'x'>]><s:svg xmlns:s='x'/>"), InputKind::Svg},
      {"jpeg", testing::makeImage("-size 8x8 xc:red", "jpeg"), InputKind::Jpeg},
      {"tiff", testing::makeImage("-size 8x8 xc:red", "tiff"), InputKind::CameraRaw},
      {"raf signature", bytesOf("FUJIFILMCCD-RAW "), InputKind::CameraRaw},
      {"png", testing::makeImage("-size 8x8 xc:red", "png"), InputKind::Engine},
      {"html", bytesOf("<html><body>hi</body></html>"), InputKind::Engine},
      {"empty", Bytes{}, InputKind::Engine},
  };
  for (const auto& c : cases) EXPECT_EQ(recogniseInput(c.bytes), c.kind) << c.name;
}

}  // namespace
}  // namespace tarnwick::image
