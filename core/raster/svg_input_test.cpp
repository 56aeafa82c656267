// SVG inputs of the drawing tools: decoded by librsvg at their own size, outputs in PNG, and
// nothing outside the document loaded.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using testing::pixel;
using testing::Rgba;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The svg start tag is left open here, so each test adds its own attributes and the closing
// bracket. Both namespaces are declared because some documents use href and others xlink:href.
const std::string kOpen =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" ";

TEST(SvgDecode, DrawsAtItsSizeWithAlpha) {
  // Blue covers columns 0 to 9, half-opaque red 10 to 19, and nothing is drawn on 20 to 29. The
  // samples at x = 5, 15 and 25 sit mid-band, away from blended edges.
  const auto input = bytesOf(kOpen +
                             "width=\"30\" height=\"20\">"
                             "<rect width=\"10\" height=\"20\" fill=\"#0000ff\"/>"
                             "<rect x=\"10\" width=\"10\" height=\"20\" fill=\"#ff0000\" "
                             "fill-opacity=\"0.5\"/></svg>");
  const Surface s = decodeImage(input);
  ASSERT_EQ(s.width(), 30);
  ASSERT_EQ(s.height(), 20);
  EXPECT_EQ(pixel(s, 5, 10), (Rgba{0, 0, 255, 255}));
  const Rgba half = pixel(s, 15, 10);
  // pixel() undoes cairo's premultiplication: a stored red of 128 at alpha 128 gives (128 * 255 +
  // 64) / 128 = 255. Half of 255 is 127.5, so the alpha may round either way.
  EXPECT_EQ(half[0], 255);
  EXPECT_NEAR(half[3], 128, 1);
  EXPECT_EQ(pixel(s, 25, 10), (Rgba{0, 0, 0, 0}));
}

TEST(SvgDecode, RotateGivesAnSvgOfTheTurnedPixels) {
  // Left half blue, right half red; a quarter turn clockwise puts blue on top.
  const auto input = bytesOf(kOpen +
                             "viewBox=\"0 0 40 20\" width=\"40\" height=\"20\">"
                             "<rect width=\"20\" height=\"20\" fill=\"#0000ff\"/>"
                             "<rect x=\"20\" width=\"20\" height=\"20\" fill=\"#ff0000\"/></svg>");
  const RasterOutput out = rotateFlipImage(input, "drawing.svg", {90, false, false});
  EXPECT_EQ(out.name, "drawing-90\xC2\xB0.svg");
  EXPECT_EQ(out.mediaType, "image/svg+xml");
  EXPECT_EQ(tarnwick::testing::identify(out.bytes), "SVG 20 40");
  const Surface back = decodeImage(out.bytes);
  // Clockwise, (x, y) goes to (19 - y, x): the blue columns 0 to 19 become rows 0 to 19 and the
  // red ones rows 20 to 39.
  EXPECT_EQ(pixel(back, 10, 5), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(back, 10, 35), (Rgba{255, 0, 0, 255}));
}

TEST(SvgDecode, LoadsNothingOutsideTheDocument) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and is
  // read as a path only after the call.
  char pattern[] = "/tmp/tarnwick-svg-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const auto red = tarnwick::testing::makeImage("-size 10x10 xc:red", "png");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before a document refers to it.
  std::ofstream(dir / "red.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(red.data()), std::streamsize(red.size()));
  std::ofstream(dir / "part.svg") << kOpen
                                  << "><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>";
  const std::string file = "file://" + (dir / "red.png").string();
  const std::string dataUrl =
      "data:image/png;base64," +
      tarnwick::testing::runCommand("convert -size 10x10 xc:red png:- | base64 -w0");

  // The caller passes the whole reference attribute, so the embedded image and the refused ones
  // are tested in otherwise identical documents.
  auto withImage = [&](const std::string& attribute) {
    return bytesOf(kOpen + "width=\"10\" height=\"10\"><image " + attribute +
                   " width=\"10\" height=\"10\"/></svg>");
  };
  // The same document with an embedded image draws it: the check below can see a load.
  EXPECT_EQ(pixel(decodeImage(withImage("href=\"" + dataUrl + "\"")), 5, 5),
            (Rgba{255, 0, 0, 255}));

  // The first three name a red.png that exists, by URL or absolute path, so an empty pixel there
  // cannot be put down to a missing file. The rest try a relative name, a loopback address,
  // another SVG and an external XML entity.
  const std::vector<std::vector<std::uint8_t>> refusing = {
      withImage("href=\"" + file + "\""),
      withImage("xlink:href=\"" + file + "\""),
      withImage("href=\"" + (dir / "red.png").string() + "\""),
      withImage("href=\"red.png\""),
      withImage("href=\"http://127.0.0.1:9/red.png\""),
      bytesOf(kOpen + "width=\"10\" height=\"10\"><use href=\"file://" +
              (dir / "part.svg").string() + "#x\"/></svg>"),
      bytesOf("<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY part SYSTEM \"file://" +
              (dir / "part.svg").string() + "\">]>" + kOpen +
              "width=\"10\" height=\"10\">&part;</svg>"),
  };
  for (const auto& input : refusing) {
    const std::string text(input.begin(), input.end());
    try {
      const Surface s = decodeImage(input);
      // A document that still decodes must leave this pixel fully transparent. The input text is
      // printed because the loop variable alone would not tell which reference failed.
      EXPECT_EQ(pixel(s, 5, 5), (Rgba{0, 0, 0, 0})) << text;
    } catch (const DecodeError& e) {
      // Refusing the whole document is as good as refusing the reference.
      SUCCEED() << text << ": " << e.what();
    }
  }
  // A failed EXPECT does not leave the test, so the folder is removed after one as well.
  std::filesystem::remove_all(dir);
}

TEST(SvgDecode, BrokenDocumentFailsToLoad) {
  // The first document closes svg while rect is still open; the second ends inside its start tag.
  // Both must lead to the same fixed message.
  for (const std::string& text :
       {kOpen + "width=\"10\" height=\"10\"><rect</svg>", std::string("<svg")}) {
    try {
      decodeImage(bytesOf(text));
      // Reached only when decodeImage returns instead of throwing.
      ADD_FAILURE() << text;
    } catch (const DecodeError& e) {
      // The parser's own words go to the log, not into the text.
      EXPECT_EQ(std::string(e.what()),
                "Failed to load image: The SVG image cannot be read (it is not a well-formed SVG "
                "document)");
    }
  }
}

}  // namespace
}  // namespace tarnwick::raster
