// SVGs whose drawing would take minutes or gigabytes are refused before librsvg draws, in one
// sentence and at once; SVGs as real programs write them still draw.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/svg_cost.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters byte for byte with no terminating zero, since the converter takes a vector
// of bytes.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Wraps the body, unescaped, in a root element with a size in pixels. The xlink prefix is declared
// here because one document below uses xlink:href as well as plain href.
std::string svg(int w, int h, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\">" + body + "</svg>";
}

// Joins n copies of the piece; zero or a negative n gives an empty string.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// One rectangle as large as the canvas goes through filter "f", so the work of the primitives
// falls on every pixel and grows with w x h.
std::string filtered(const std::string& primitives, int w, int h) {
  return svg(w, h,
             "<filter id=\"f\">" + primitives + "</filter><rect width=\"" + std::to_string(w) +
                 "\" height=\"" + std::to_string(h) + "\" fill=\"red\" filter=\"url(#f)\"/>");
}

// The same work bound gives very different room per pixel. At 300 x 300 (90,000 pixels) the 4e10
// units leave about 444,000 for each pixel, so it takes a huge octave count to pass them; at 16000
// x 16000 (256 million pixels) only about 156 are left, and ten octaves are enough.
TEST(SvgCost, CostlyDocumentsAreRefusedBeforeDrawing) {
  const struct {
    const char* name;
    std::string document;
    // A fragment of the expected message. It ties each case to the bound it is meant to hit, so a
    // document refused for some other reason fails the test.
    const char* cause;
  } cases[] = {
      {"a million octaves",
       filtered("<feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000\"/>", 300, 300),
       "too long to draw"},
      {"octaves on a large canvas",
       filtered("<feTurbulence baseFrequency=\"0.05\" numOctaves=\"10\"/>", 16000, 16000),
       "too long to draw"},
      {"blurs over a large canvas",
       filtered(repeat("<feGaussianBlur stdDeviation=\"500\"/>", 4), 16000, 16000),
       "too long to draw"},
      {"a wide morphology", filtered("<feMorphology radius=\"300\"/>", 1000, 1000),
       "too long to draw"},
      {"a large convolution",
       filtered("<feConvolveMatrix order=\"20\" kernelMatrix=\"" + repeat("1 ", 400) + "\"/>", 6000,
                6000),
       "too long to draw"},
      {"a convolution librsvg cannot take",
       filtered("<feConvolveMatrix order=\"21\" kernelMatrix=\"" + repeat("1 ", 441) + "\"/>", 100,
                100),
       "larger than 20"},
      {"one filter used by many elements",
       svg(2000, 2000,
           "<filter id=\"f\"><feGaussianBlur stdDeviation=\"5\"/></filter>" +
               repeat("<rect width=\"2000\" height=\"2000\" filter=\"url(#f)\"/>", 200)),
       "too long to draw"},
      {"a filter given by a style sheet",
       svg(4000, 4000,
           "<style>rect { filter: url(#f) }</style><filter id=\"f\"><feGaussianBlur "
           "stdDeviation=\"5\"/></filter>" +
               repeat("<rect width=\"4000\" height=\"4000\"/>", 50)),
       "too long to draw"},
      {"400000 layered elements",
       svg(1000, 1000, repeat("<g opacity=\"0.5\"><rect width=\"5\" height=\"5\"/></g>", 200000)),
       "more than 100000 elements"},
      {"nesting", svg(100, 100, repeat("<g>", 200) + repeat("</g>", 200)), "nested more than 128"},
      {"filter primitives",
       svg(100, 100, "<filter id=\"f\">" + repeat("<feOffset dx=\"1\"/>", 1100) + "</filter>"),
       "more than 1000 filter effects"},
      {"uses that double",
       [] {
         // Each group uses the one before it twice, so u1 stands for 2 rectangles, u2 for 4 and
         // u30 for 2^30, over a billion. The text itself has fewer than a hundred elements, so
         // only the count that follows each use can refuse it. One reference of each pair is
         // xlink:href and the other href: if either spelling were ignored, the count would no
         // longer double.
         std::string body = "<defs><rect id=\"u0\" width=\"1\" height=\"1\"/>";
         for (int i = 1; i <= 30; ++i) {
           body += "<g id=\"u" + std::to_string(i) + "\"><use xlink:href=\"#u" +
                   std::to_string(i - 1) + "\"/><use href=\"#u" + std::to_string(i - 1) +
                   "\"/></g>";
         }
         // The chain sits inside defs, where it is not drawn by itself; this last use outside it
         // is what would draw all the copies.
         return svg(100, 100, body + "</defs><use href=\"#u30\"/>");
       }(),
       "repeat more than"},
      {"entities holding elements",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY r \"<rect width='1' height='1'/>\">]>" +
           svg(100, 100, repeat("&r;", 10)),
       "entities that hold elements"},
  };
  for (const auto& c : cases) {
    // The documents are already built when the clock starts, so the time covers the conversion
    // alone.
    const auto start = std::chrono::steady_clock::now();
    try {
      convertImage(bytesOf(c.document), "png", 90);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.name << " was drawn";
    } catch (const ImageError& e) {
      const std::string text = e.what();
      EXPECT_TRUE(text.starts_with("This SVG is too complex to render: "))
          << c.name << ": " << text;
      // The document's name goes into the message because all cases share this loop.
      EXPECT_NE(text.find(c.cause), std::string::npos) << c.name << ": " << text;
    }
    // Refused from the text, not after drawing (each drew for seconds to hours).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
  }
}

// The counterpart of the refusals above: it fails when a bound is tightened so far that ordinary
// drawings no longer pass.
TEST(SvgCost, SvgsAsProgramsWriteThemStillDraw) {
  // An editor's drop shadow on many objects, a pattern of <use>, a gradient-rich icon, and a
  // turbulence texture of a few octaves.
  const std::string shadow =
      "<filter id=\"s\" x=\"-0.1\" y=\"-0.1\" width=\"1.2\" height=\"1.2\"><feGaussianBlur "
      "in=\"SourceAlpha\" stdDeviation=\"3\"/><feOffset dx=\"2\" dy=\"2\" result=\"o\"/><feFlood "
      "flood-opacity=\"0.4\"/><feComposite in2=\"o\" operator=\"in\"/><feMerge><feMergeNode/>"
      "<feMergeNode in=\"SourceGraphic\"/></feMerge></filter>";
  // The numbers are high but within the bounds. For example, 4000 uses of a group with one
  // rectangle come to about 12,000 elements when use, group and rectangle are all counted, against
  // a bound of 250,000.
  const std::string documents[] = {
      svg(1024, 768,
          shadow + repeat("<g style=\"filter:url(#s)\"><circle cx=\"50\" cy=\"50\" r=\"20\" "
                          "fill=\"#3a6\" opacity=\"0.8\"/></g>",
                          150)),
      svg(800, 800,
          "<defs><g id=\"t\"><rect width=\"8\" height=\"8\" fill=\"#333\"/></g></defs>" +
              repeat("<use href=\"#t\" x=\"16\"/>", 4000)),
      svg(256, 256,
          "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#fff\"/><stop offset=\"1\" "
          "stop-color=\"#000\"/></linearGradient>" +
              repeat("<path d=\"M10 10 L200 30 L120 200 Z\" fill=\"url(#g)\" "
                     "stroke=\"#000\"/>",
                     3000)),
      filtered("<feTurbulence baseFrequency=\"0.02\" numOctaves=\"4\"/>", 1920, 1080),
  };
  // Nothing is caught here: a refusal leaves the test as an exception and fails it with the
  // converter's message.
  for (const auto& document : documents) {
    EXPECT_EQ(convertImage(bytesOf(document), "png", 90).mediaType, "image/png");
  }
}

// 256 MP took 3.9 GB to PNG through the engine: refused before a pixel is drawn.
TEST(SvgCost, RendersPastTheEngineBudgetAreRefusedFirst) {
  // 32000 x 8000 is 256 million pixels with a single small rectangle, so the work is low and the
  // size alone must cause the refusal.
  const auto start = std::chrono::steady_clock::now();
  try {
    convertImage(bytesOf(svg(32000, 8000, "<rect width=\"10\" height=\"10\"/>")), "png", 90);
    ADD_FAILURE() << "drawn";
  } catch (const ImageError& e) {
    // The words "to convert" matter: the check on the document's own size says "The image is too
    // large:", so this match shows that the engine's pixel budget refused it.
    EXPECT_NE(std::string(e.what()).find("too large to convert"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Whatever icon themes and manuals this machine has: none is refused by the cost bounds at its
// own size, nor drawn at 1000 x 1000.
TEST(SvgCost, InstalledSvgsPassTheBounds) {
  // Counts the files that passed both checks, to tell a real pass from a machine with nothing to
  // measure.
  int seen = 0;
  for (const char* root : {"/usr/share/icons", "/usr/share/doc", "/usr/share/pixmaps"}) {
    std::error_code ec;
    // With the error code, a root that does not exist or a directory that cannot be opened ends
    // the walk of that root instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // The extension is compared exactly, so compressed .svgz files are left out. A symbolic link
      // counts as the file it points to.
      if (it->path().extension() != ".svg" || !it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      // The empty braces make the end-of-stream iterator, so the whole file is read.
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      try {
        // Measured directly rather than through convertImage, which would also draw every file.
        const detail::SvgCost cost = detail::measureSvgCost(text);
        // A million pixels, so a file passes with up to about 40,000 work units per pixel.
        detail::checkSvgDrawingWork(cost.workPerPixel, 1000, 1000);
        ++seen;
      } catch (const ImageError& e) {
        ADD_FAILURE() << it->path() << ": " << e.what();
      }
    }
  }
  // Skipped rather than passed, so a machine without icons does not look as if it had checked
  // some.
  if (seen == 0) GTEST_SKIP() << "no SVG installed";
}

}  // namespace
}  // namespace tarnwick::image
