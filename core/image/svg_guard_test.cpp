// What librsvg cannot bear is refused before it sees the document: absurd font sizes (it
// ends the process), masses of text (minutes and gigabytes). Each ends in one clear line.
// The data: scan stays one pass over a large document.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/probe_image.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string svg(const std::string& body, const std::string& head = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">" + head + body +
         "</svg>";
}

// Each document stays within the bounds it isn't testing where it can, so the expected cause shows
// which check refused it. For the nested sizes, 4000 pixels is under the absolute bound and each
// 10-fold step is under 16, but 4000 x 10 x 10 x 10 = 4,000,000 passes the effective bound of
// 500,000. "1e999" is too large for a double, and it too must be refused as a font size.
TEST(SvgGuard, AbsurdFontSizesAndMassesOfTextAreRefused) {
  const std::string many(1 << 20, 'x');
  const struct {
    const char* name;
    std::string document;
    const char* cause;
  } cases[] = {
      {"attribute", svg("<text y=\"10\" font-size=\"1e9\">Hi</text>"), "font size"},
      {"attribute in points", svg("<text y=\"10\" font-size=\"2e6pt\">Hi</text>"), "font size"},
      {"style", svg("<text y=\"10\" style=\"fill:red; font-size: 1e9px\">Hi</text>"), "font size"},
      {"style sheet shorthand",
       svg("<text y=\"10\">Hi</text>", "<style>text { font: bold 1e9px serif }</style>"),
       "font size"},
      {"relative size", svg("<g font-size=\"1000em\"><text y=\"10\">Hi</text></g>"), "font size"},
      {"nested relative sizes",
       svg("<g font-size=\"4000\"><g font-size=\"10em\"><g font-size=\"1000%\"><text y=\"10\" "
           "font-size=\"10em\">Hi</text></g></g></g>"),
       "font size"},
      {"infinite size", svg("<text y=\"10\" font-size=\"1e999\">Hi</text>"), "font size"},
      {"a megabyte of text", svg("<text y=\"10\">" + many + "</text>"), "too long"},
      {"a long word", svg("<text y=\"10\">" + std::string(200, 'w') + "</text>"), "too long"},
      {"many text elements",
       [] {
         // 500 words of three bytes make exactly 1500 bytes, under the 2048 allowed in one
         // element.
         std::string words;
         while (words.size() < 1500) words += "ab ";
         std::string texts;
         // Twenty elements of 1500 bytes hold 30,000 bytes, over the 16,384 allowed in all, though
         // each one alone would pass.
         for (int i = 0; i < 20; ++i) texts += "<text y=\"10\">" + words + "</text>";
         return svg(texts);
       }(),
       "more text"},
      {"text spread over spans",
       svg("<text y=\"10\">" +
           [] {
             std::string spans;
             // Each span holds 100 letters and a blank, so no run reaches 128. The forty spans
             // count towards the one element around them: 40 x 101 = 4040 bytes, over 2048.
             for (int i = 0; i < 40; ++i) spans += "<tspan>" + std::string(100, 'z') + " </tspan>";
             return spans;
           }() +
           "</text>"),
       "more text"},
      {"entities in text",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" + std::string(4000, 'a') + "\">]>" +
           svg("<text y=\"10\">" +
               [] {
                 std::string refs;
                 // A reference is three bytes here but stands for 4000, so counting the bytes as
                 // written (300) would let it through.
                 for (int i = 0; i < 100; ++i) refs += "&a;";
                 return refs;
               }() +
               "</text>"),
       "more text"},
  };
  for (const auto& c : cases) {
    try {
      convertImage(bytesOf(c.document), "png", 90);
      // Records the failure and carries on, so one accepted document doesn't hide the results of
      // the remaining cases.
      ADD_FAILURE() << c.name << " was drawn";
    } catch (const ImageError& e) {
      const std::string text = e.what();
      EXPECT_TRUE(text.starts_with("The SVG image cannot be drawn (")) << c.name << ": " << text;
      EXPECT_NE(text.find(c.cause), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST(SvgGuard, OrdinaryTextStillDraws) {
  // These sit close under the bounds or use the same syntax as the refused cases, so a scan made
  // too strict fails here. The size of 4000 is just below 4096, and 2em with 150 % inside it
  // multiplies to 3.
  const std::string documents[] = {
      svg("<text y=\"15\" font-size=\"12\">Hello</text>"),
      svg("<text y=\"15\" style=\"font-size:2em\">Hello <tspan "
          "font-size=\"150%\">you</tspan></text>"),
      svg("<text y=\"15\" font-size=\"4000\">W</text>"),
      svg("<text y=\"15\">" +
          [] {
            // The phrase is 12 bytes long, so the loop stops at 167 x 12 = 2004 bytes, just inside
            // the 2048 of one element.
            std::string words;
            while (words.size() < 2000) words += "lorem ipsum ";
            return words;
          }() +
          "</text>"),
      svg("<text y=\"15\" font-family=\"serif\" font-weight=\"bold\">Hi</text>",
          "<style>text { font: italic 10px sans-serif }</style>"),
  };
  for (const auto& document : documents) {
    EXPECT_EQ(convertImage(bytesOf(document), "png", 90).mediaType, "image/png");
  }
}

// Five megabytes of "data:" with no comma, and of "data:," with no end: each was a scan to
// the end of the text from every occurrence.
TEST(SvgGuard, LargeDocumentsWithManyDataWordsComplete) {
  // With no comma, each occurrence may look only at a short window. With commas, the first URL
  // takes everything up to the next tag as its body, and the scan resumes there.
  std::string noComma, noEnd;
  for (int i = 0; i < 1'000'000; ++i) noComma += "data:";
  for (int i = 0; i < 800'000; ++i) noEnd += "data:,";
  for (const std::string& filler : {noComma, noEnd}) {
    const std::string document =
        svg("<!-- " + filler + " --><rect width=\"40\" height=\"20\" fill=\"red\"/>");
    EXPECT_EQ(probeImage(bytesOf(document)).width, 40u);
  }
}

}  // namespace
}  // namespace tarnwick::image
