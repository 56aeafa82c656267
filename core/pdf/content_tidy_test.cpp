// Content streams written in fewer bytes: the exact output for each rule, what must be left
// alone, and pages drawn by the real renderer before and after with identical pixels.
#include <gtest/gtest.h>

#include <cairo.h>

#include <optional>
#include <string>

#include "core/pdf/compress_keep_text.h"
#include "core/pdf/content_tidy.h"
#include "core/pdf/one_page_pdf.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/pdf_test_fixtures.h"

namespace tarnwick::pdf {
namespace {

using Handle = QPDFObjectHandle;
using namespace std::string_literals;

// Checks the content stream rewriter at three levels: exact output for small hand-written streams,
// output size for a very long one, and rendered pixels for a whole page. The table cases and the
// long stream call tidyContentStream directly. The pixel test goes through compressKeepText
// instead, so it also covers the rewritten stream being stored in a PDF and read back. The tests
// share no state, and the expected strings pin separators and the closing newline as well as the
// rule a case is named for.
struct TidyCase {
  const char* name;
  // Held as std::string because the inline image cases contain a zero byte. Their literals need
  // the s suffix, or the text would stop at that byte.
  std::string in;
  std::optional<std::string> out;  // nullopt: the stream is kept as it is
};

TEST(ContentTidy, RewritesEachRuleExactly) {
  // A newline is expected between instructions just where two regular characters would meet, hence
  // "cm/GS1 gs" but "0 0 m\n5 5 l". In the size mismatch case, width 4 at 8 bits grey needs (4 * 1
  // * 8 + 7) / 8 = 4 bytes a row; two bytes and a blank fall short, so the result is nullopt.
  const TidyCase cases[] = {
      {"separators only where two regular tokens meet",
       "  q\n 1 0 0 1 10 20 cm\r\n/GS1 gs  [ 1 2 ] 0 d\n0 0 m 5 5 l S Q ",
       "q\n1 0 0 1 10 20 cm/GS1 gs[1 2]0 d\n0 0 m\n5 5 l\nS\nQ\n"},
      {"numbers lose signs, leading and trailing zeros, never their value",
       "1.500000 0 0 1.0 +3 -0.50 cm 007 w -0 0.0 m -.25 .5 l S",
       "1.5 0 0 1 3 -.5 cm\n7 w\n0 0 m\n-.25 .5 l\nS\n"},
      {"comments are dropped", "% made by hand\n0 0 m % move\n1 1 l S", "0 0 m\n1 1 l\nS\n"},
      {"q and Q around state changes only go", "q 1 0 0 1 5 5 cm 0.5 w 1 0 0 rg Q 0 0 m S",
       "0 0 m\nS\n"},
      {"nested: the inner pair goes, then the outer", "q q 2 w Q 3 J Q 0 0 m S", "0 0 m\nS\n"},
      {"a q with something drawn inside stays", "q 2 w 0 0 m 1 1 l S Q",
       "q\n2 w\n0 0 m\n1 1 l\nS\nQ\n"},
      {"a setting to the value held is dropped", "0 g 0 0 10 10 re f 0 g 5 5 2 2 re f",
       "0 g\n0 0 10 10 re\nf\n5 5 2 2 re\nf\n"},
      {"Q brings back what was known at its q",
       "0 g q 1 g 0 0 1 1 re f Q 0 g 2 2 1 1 re f 1 g 3 3 1 1 re f",
       "0 g\nq\n1 g\n0 0 1 1 re\nf\nQ\n2 2 1 1 re\nf\n1 g\n3 3 1 1 re\nf\n"},
      {"a colour space or graphics state makes the setting unknown again",
       "/CS0 cs 1 sc 0 0 1 1 re f /CS0 cs 1 sc 2 w /GS1 gs 2 w 0 0 m S",
       "/CS0 cs\n1 sc\n0 0 1 1 re\nf/CS0 cs\n1 sc\n2 w/GS1 gs\n2 w\n0 0 m\nS\n"},
      {"a different colour space with the same values is not the same setting",
       "0 g 0 0 m f 0 0 0 rg 0 0 m f 0 g", "0 g\n0 0 m\nf\n0 0 0 rg\n0 0 m\nf\n0 g\n"},
      {"strings take their shortest form and keep their bytes",
       "BT /F1 12 Tf (a\\)b\\101) Tj <48656C6C6F> Tj (\\r) Tj <00ff> Tj ET",
       "BT/F1 12 Tf(a\\)bA)Tj(Hello)Tj(\\r)Tj(\0\xff)Tj\nET\n"s},
      {"text state settings repeat within and across text objects",
       "BT /F1 9 Tf (a) Tj ET BT /F1 9 Tf (b) Tj /F1 10 Tf (c) Tj ET",
       "BT/F1 9 Tf(a)Tj\nET\nBT(b)Tj/F1 10 Tf(c)Tj\nET\n"},
      {"an inline image's bytes pass untouched",
       "q 2 0 0 1 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \x00\xff\nEI Q"s,
       "q\n2 0 0 1 0 0 cm\nBI/W 2/H 1/BPC 8/CS/G ID \x00\xff\nEI\nQ\n"s},
      {"arrays and dictionaries of marked content", "/Span << /ActualText (x) /MCID 3 >> BDC EMC",
       "/Span<</ActualText(x)/MCID 3>>BDC\nEMC\n"},
      {"a filtered inline image's end cannot be told for certain: the stream stays",
       "BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 00ff> EI 0 0 m S", std::nullopt},
      {"nor can one whose data is not the size its dictionary gives",
       "BI /W 4 /H 1 /BPC 8 /CS /G ID \x00\xff EI 0 0 m S"s, std::nullopt},
      {"an array left open is not read", "[ 1 2 TJ", std::nullopt},
      {"a malformed token is not read", "<zz> Tj", std::nullopt},
  };
  for (const TidyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares optionals, so a refused stream (nullopt) does not equal one tidied to an empty
    // string.
    EXPECT_EQ(tidyContentStream(c.in), c.out);
  }
}

TEST(ContentTidy, ManyStateChangesBeforeAQStayLinear) {
  // A hostile stream: a q, a million state changes, a million Qs. Bounded look-back keeps it
  // fast, and the output still draws what the input drew.
  std::string in = "q ";
  for (int i = 0; i < 200000; ++i) in += "1 w ";
  // The first Q steps back over 64 settings, reaches its limit far from the q and is kept. Each
  // later Q finds another Q just before it and stops at once.
  for (int i = 0; i < 200000; ++i) in += "Q ";
  auto out = tidyContentStream(in);
  ASSERT_TRUE(out.has_value());
  // The input is 1,200,002 bytes. The q and all the Qs stay, but dropRepeatedSettings keeps just
  // the first "1 w", which leaves 400,006 bytes, under the limit of 600,001.
  EXPECT_LT(out->size(), in.size() / 2);
}

// The page drawn at 72 dpi by the app's renderer, as its pixels.
std::string renderedPage(const testing::Bytes& pdf) {
  PdfRenderer document = PdfRenderer::open(pdf);
  raster::Surface page = renderPageToRaster(document, 1, 1);
  cairo_surface_t* s = page.cairoSurface();
  // Cairo must finish pending drawing before its pixel memory is read directly.
  cairo_surface_flush(s);
  const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(s));
  // The surface owns these bytes, so they are copied out before `page` is destroyed. Stride, not
  // width, gives the length of a row.
  return std::string(data, std::size_t(cairo_image_surface_get_stride(s)) * page.height());
}

TEST(ContentTidy, PagesDrawIdenticalPixels) {
  testing::OnePagePdf d(300, 200, 0, true);
  Handle form = d.q.newStream("0 0 1 rg 0 0 20 20 re f q 0.5 w 0 0 m 20 20 l S Q");
  form.getDict().replaceKey("/Subtype", Handle::newName("/Form"));
  form.getDict().replaceKey("/BBox", Handle::parse("[0 0 20 20]"));
  // Empty is enough, as the form's content refers to no resource by name.
  form.getDict().replaceKey("/Resources", Handle::newDictionary());
  d.resources.getKey("/XObject").replaceKey("/Fm1", form);
  // The inline image holds 4 x 2 grey bytes, the 8 its dictionary implies; otherwise the whole
  // stream would be refused and kept as it came.
  d.content(
      "% drawn by hand\n"
      "q 1.000000 0 0 1.0 10.50 20.250 cm 0 g 0.0 0.0 100.00 50.00 re f 0 g Q\n"
      "q q 3 w Q Q\n"
      "BT /F1 14.0 Tf 20 150 Td (Tidy \\(text\\)) Tj <2073616D65> Tj ET\n"
      "q 1 0 0 1 150 50 cm /Fm1 Do Q\n"
      "q 40 0 0 20 200 120 cm BI /W 4 /H 2 /BPC 8 /CS /G ID \x10\x80\xf0\x40\x00\xff\x20\x90 EI Q\n"s +
      "1 0 0 RG 2 w [4 2] 0 d 10 190 m 290 190 l S 1 0 0 RG 10 180 m 290 180 l S\n");
  const testing::Bytes in = d.bytes();
  const testing::Bytes out = compressKeepText(in, 66);
  EXPECT_TRUE(testing::qpdfCheckPasses(out));
  // The page was written again, not left as it came.
  testing::ReadBackPdf o(out);
  // Generalized decoding undoes filters such as Flate, so the searches below see plain operators.
  auto contents = o.page().getKey("/Contents").getStreamData(qpdf_dl_generalized);
  const std::string text(reinterpret_cast<const char*>(contents->getBuffer()), contents->getSize());
  EXPECT_EQ(text.find("drawn by hand"), std::string::npos);
  EXPECT_NE(text.find("q\n1 0 0 1 10.5 20.25 cm"), std::string::npos);
  const std::string before = renderedPage(in), after = renderedPage(out);
  // Two empty strings would compare equal and prove nothing.
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(before == after);
}

}  // namespace
}  // namespace tarnwick::pdf
