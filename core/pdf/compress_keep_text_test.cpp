// The keep-text strategy on a table of generated documents: what must survive (text,
// links, form fields, page geometry) and what must change (image resolution, size).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/one_page_pdf.h"
#include "core/pdf/analyze_pdf.h"
#include "core/pdf/compress_keep_text.h"
#include "core/pdf/image_reencode.h"
#include "core/pdf/keep_text_estimate.h"
#include "core/pdf/pdf_test_fixtures.h"

namespace tarnwick::pdf {
namespace {

using testing::Bytes;
using Handle = QPDFObjectHandle;

// Samples that look like a photograph: smooth gradients with grain, thousands of colours.
ImageSamples photo(int w, int h, int components = 3) {
  ImageSamples s{w, h, components, std::vector<std::uint8_t>(std::size_t(w) * h * components)};
  // The fixed seed makes the grain the same on each run, and two calls with the same size return
  // identical samples. Unsigned overflow in the generator simply wraps, so the sequence is well
  // defined.
  unsigned seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) {
        // The grain comes from bits 16 and up because the low bits of this kind of generator
        // repeat after a few steps. It spans -8 to +8 around a wave of 28 to 228, so values run
        // from about 20 to 236 and the clamp is a guard that does not cut anything.
        seed = seed * 1103515245 + 12345;
        const double v =
            128 + 100 * std::sin((x * (c + 1) + y * 2.0) / 90.0) + int((seed >> 16) % 17) - 8;
        // Samples are interleaved by row, then pixel, then component. In an RGB image 10 pixels
        // wide, the green of x=2, y=1 is at (1 * 10 + 2) * 3 + 1 = 37.
        s.samples[(std::size_t(y) * w + x) * components + c] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return s;
}

// Declaring an image overload here hides the inherited ones, so the using line brings them back.
// The tests need them, and the helper below calls one.
struct Document : testing::OnePagePdf {
  explicit Document(double w = 612, double h = 792, int rotate = 0)
      : OnePagePdf(w, h, rotate, true) {}
  using OnePagePdf::image;
  // An uncompressed 8-bit image, as many producers write them.
  Handle image(const std::string& name, const ImageSamples& s, const char* colourSpace) {
    // Six arguments select the inherited overload, so this does not call itself. The samples go in
    // as raw bytes at 8 bits per component, which leaves the strategy plenty to save.
    return image(name, s.width, s.height, 8, Handle::newName(colourSpace),
                 std::string(s.samples.begin(), s.samples.end()));
  }
};

// The trailing newline matters: tests append more operators to this string, and without white
// space "ET" and a following "q" would be read as one unknown operator.
const std::string kText = "BT /F1 14 Tf 72 720 Td (Quarterly harbour report) Tj ET\n";

using Opened = testing::ReadBackPdf;

// Reads the text back with an external tool rather than through qpdf, so a check shows that
// another reader still finds it. The final "-" sends the text to standard output, where runTool
// collects it.
std::string extractedText(const Bytes& pdf) {
  const auto path = testing::writeTempFile(pdf, "text.pdf");
  return testing::runTool("pdftotext -q " + testing::shellQuote(path.string()) + " -").output;
}

// The document is built by a function, not stored as bytes, so the work happens inside the loop
// under the case's own trace. check receives the input as well, for cases that compare before and
// after.
struct Case {
  std::string name;
  std::function<Bytes()> make;
  int level;
  std::function<void(const Bytes& in, const Bytes& out)> check;
};

// Each case builds a document, compresses it at its level and runs its own check after the common
// ones in the loop at the end. The expected pixel counts follow from the placement: points divided
// by 72 give inches, and inches times the level's resolution give pixels.
TEST(CompressKeepText, GeneratedDocuments) {
  const std::vector<Case> cases = {
      {"text only",
       [] {
         // The lines run from y = 740 down to 740 - 39 * 16 = 116, all on the page. Looking for
         // the last one shows that the content stream was not cut short.
         Document d;
         std::string text;
         for (int i = 0; i < 40; ++i)
           text += "BT /F1 11 Tf 72 " + std::to_string(740 - i * 16) +
                   " Td (Line of running text number " + std::to_string(i) + ") Tj ET\n";
         d.content(text);
         return d.bytes();
       },
       66,
       [](const Bytes&, const Bytes& out) {
         EXPECT_NE(extractedText(out).find("Line of running text number 39"), std::string::npos);
       }},
      {"photo placed small is downsampled to the level's resolution",
       [] {
         Document d;
         d.image("/Im1", photo(1200, 800), "/DeviceRGB");
         // 2 x 1.33 inches: 300 x 200 pixels at 150 dpi.
         d.content(kText + "q 144 0 0 96 72 500 cm /Im1 Do Q");
         return d.bytes();
       },
       50,
       [](const Bytes&, const Bytes& out) {
         Opened o(out);
         // The source has 1200 pixels over 2 inches, or 600 dpi, so at 150 dpi it shrinks by four
         // in both directions: 1200 to 300 and 800 to 200.
         EXPECT_EQ(o.width("/Im1"), 300);
         EXPECT_EQ(o.image("/Im1").getDict().getKey("/Height").getIntValue(), 200);
         EXPECT_EQ(o.image("/Im1").getDict().getKey("/Filter").getName(), "/DCTDecode");
         EXPECT_EQ(o.image("/Im1").getDict().getKey("/ColorSpace").getName(), "/DeviceRGB");
         EXPECT_NE(extractedText(out).find("Quarterly harbour report"), std::string::npos);
       }},
      {"photo placed large keeps its pixels at Low",
       [] {
         Document d;
         d.image("/Im1", photo(600, 400), "/DeviceRGB");
         d.content(kText + "q 432 0 0 288 72 300 cm /Im1 Do Q");  // 100 dpi
         return d.bytes();
       },
       10, [](const Bytes&, const Bytes& out) { EXPECT_EQ(Opened(out).width("/Im1"), 600); }},
      {"one image shown twice takes its largest placement",
       [] {
         Document d;
         // One stream serves both placements, so it has to satisfy the more demanding one. Sizing
         // it for the 1 inch placement would leave 96 pixels to be stretched over 4 inches.
         d.image("/Im1", photo(1200, 800), "/DeviceRGB");
         // 1 inch and 4 inches wide: at 96 dpi the larger needs 384 pixels.
         d.content("q 72 0 0 48 72 600 cm /Im1 Do Q\nq 0 288 -192 0 400 100 cm /Im1 Do Q");
         return d.bytes();
       },
       90,
       [](const Bytes&, const Bytes& out) {
         // The second placement is rotated: its x side is 288 pt long.
         EXPECT_EQ(Opened(out).width("/Im1"), 384);
       }},
      {"an image inside a form takes the form's matrix; a form drawing itself is walked once",
       [] {
         Document d;
         // The cm in the form is the identity and the page's cm only moves the origin, so the
         // image's size comes from /Matrix alone. Code that ignored /Matrix would see an image one
         // point wide and shrink it almost to nothing. The closing "/Fm1 Do" calls the form
         // itself, which would recurse without end if visited forms were not remembered.
         Handle form = d.q.newStream("q 1 0 0 1 0 0 cm /Im1 Do Q /Fm1 Do");
         auto dict = form.getDict();
         dict.replaceKey("/Type", Handle::newName("/XObject"));
         dict.replaceKey("/Subtype", Handle::newName("/Form"));
         dict.replaceKey("/BBox", Handle::parse("[0 0 1 1]"));
         dict.replaceKey("/Matrix", Handle::parse("[144 0 0 96 0 0]"));  // 2 x 1.33 in
         Handle resources = Handle::newDictionary();
         resources.replaceKey("/XObject", Handle::newDictionary());
         // Handles share the object they refer to, so the entries added to resources below also
         // appear in the form. The loop from the form to itself is possible because a stream is an
         // indirect object and is held by reference.
         dict.replaceKey("/Resources", resources);
         // The image helper also lists the image in the page's resources, although the page never
         // names it in its content. That gives the check an entry that should disappear.
         Handle im = d.image("/Im1", photo(1200, 800), "/DeviceRGB");
         resources.getKey("/XObject").replaceKey("/Im1", im);
         resources.getKey("/XObject").replaceKey("/Fm1", form);
         d.resources.getKey("/XObject").replaceKey("/Fm1", form);
         d.content(kText + "q 1 0 0 1 72 400 cm /Fm1 Do Q");
         return d.bytes();
       },
       50,
       [](const Bytes&, const Bytes& out) {
         Opened o(out);
         // The page listed the image too but drew it only through the form: the page's
         // entry is gone, the form's stays.
         EXPECT_TRUE(o.image("/Im1").isNull());
         Handle im =
             o.image("/Fm1").getDict().getKey("/Resources").getKey("/XObject").getKey("/Im1");
         EXPECT_EQ(im.getDict().getKey("/Width").getIntValue(), 300);
       }},
      {"a soft mask follows its image",
       [] {
         Document d;
         Handle im = d.image("/Im1", photo(1000, 1000), "/DeviceRGB");
         ImageSamples alpha = photo(500, 500, 1);
         Handle mask = d.q.newStream(std::string(alpha.samples.begin(), alpha.samples.end()));
         mask.getDict().replaceKey("/Type", Handle::newName("/XObject"));
         mask.getDict().replaceKey("/Subtype", Handle::newName("/Image"));
         mask.getDict().replaceKey("/Width", Handle::newInteger(500));
         mask.getDict().replaceKey("/Height", Handle::newInteger(500));
         mask.getDict().replaceKey("/BitsPerComponent", Handle::newInteger(8));
         mask.getDict().replaceKey("/ColorSpace", Handle::newName("/DeviceGray"));
         // A soft mask covers the same area as its image whatever its own pixel count, so the two
         // can have different sizes, here 500 against 1000.
         im.getDict().replaceKey("/SMask", mask);
         d.content(kText + "q 144 0 0 144 72 400 cm /Im1 Do Q");  // 2 in: 300 px at 150 dpi
         return d.bytes();
       },
       50,
       [](const Bytes&, const Bytes& out) {
         Opened o(out);
         EXPECT_EQ(o.width("/Im1"), 300);
         Handle mask = o.image("/Im1").getDict().getKey("/SMask");
         ASSERT_TRUE(mask.isStream());
         // The mask is scaled by the same factor as the image, 300 / 1000, so 500 becomes 150.
         // Sized from the placement alone it would have been 300.
         EXPECT_EQ(mask.getDict().getKey("/Width").getIntValue(), 150);
         // The mask is compressed without loss, since JPEG artefacts in transparency would show as
         // halos along edges. /Colors tells the predictor how many channels a pixel has, and a
         // wrong value would garble the decoded rows.
         EXPECT_EQ(mask.getDict().getKey("/Filter").getName(), "/FlateDecode");
         EXPECT_EQ(mask.getDict().getKey("/DecodeParms").getKey("/Colors").getIntValue(), 1);
       }},
      {"a grey scan stored as RGB keeps one channel",
       [] {
         Document d;
         ImageSamples grey = photo(1275, 1650, 1);
         ImageSamples rgb{grey.width, grey.height, 3, {}};
         // Each grey value is written three times, so red, green and blue are exactly equal and
         // two of the three channels can go without changing the picture.
         for (std::uint8_t v : grey.samples) rgb.samples.insert(rgb.samples.end(), {v, v, v});
         d.image("/Scan", rgb, "/DeviceRGB");
         d.content("q 612 0 0 792 0 0 cm /Scan Do Q");  // 150 dpi: no downsampling at Medium
         return d.bytes();
       },
       50,
       [](const Bytes&, const Bytes& out) {
         Opened o(out);
         EXPECT_EQ(o.image("/Scan").getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
         EXPECT_EQ(o.width("/Scan"), 1275);
       }},
      {"1-bit scans keep every bit",
       [] {
         Document d(612, 792, 90);
         // Integer division gives 318 whole bytes per row, and the width below is 318 * 8 = 2544
         // pixels. With no padding bits at the row ends, the data length matches the declared size
         // exactly.
         Handle scan = d.q.newStream(std::string(2550 / 8 * 3300, '\x5a'));
         auto dict = scan.getDict();
         dict.replaceKey("/Subtype", Handle::newName("/Image"));
         dict.replaceKey("/Width", Handle::newInteger(2550 / 8 * 8));
         dict.replaceKey("/Height", Handle::newInteger(3300));
         dict.replaceKey("/BitsPerComponent", Handle::newInteger(1));
         dict.replaceKey("/ColorSpace", Handle::newName("/DeviceGray"));
         d.resources.getKey("/XObject").replaceKey("/Scan", scan);
         d.content("q 612 0 0 792 0 0 cm /Scan Do Q");
         return d.bytes();
       },
       90,
       [](const Bytes& in, const Bytes& out) {
         Opened o(out);
         Handle scan = o.image("/Scan");
         // 2544 pixels over 8.5 inches is about 299 dpi, far above the 96 dpi of this level, so an
         // unchanged width shows that the resolution limit does not apply to 1-bit images.
         EXPECT_EQ(scan.getDict().getKey("/Width").getIntValue(), 2544);
         EXPECT_EQ(scan.getDict().getKey("/BitsPerComponent").getIntValue(), 1);
         EXPECT_EQ(scan.getDict().getKey("/Filter").getName(), "/CCITTFaxDecode");
         EXPECT_EQ(o.page().getKey("/Rotate").getIntValue(), 90);
         // Drawn at the scan's resolution, each pixel is as it was.
         const auto pixels = [](const Bytes& pdf) {
           const auto path = testing::writeTempFile(pdf, "scan.pdf");
           return testing::runTool("pdftoppm -q -r 300 -gray " + testing::shellQuote(path.string()))
               .output;
         };
         const std::string before = pixels(in);
         // If the renderer failed on both files, two empty strings would compare equal. Asking for
         // more than one byte per scan pixel first, over 8.3 million, rules that out. The
         // comparison below uses EXPECT_TRUE so that a mismatch does not print megabytes of
         // pixels.
         EXPECT_GT(before.size(), 2544u * 3300u);
         EXPECT_TRUE(before == pixels(out));
       }},
      {"links and form fields stay",
       [] {
         Document d(595.28, 841.89);
         d.content(kText);
         Handle link = d.q.makeIndirectObject(
             Handle::parse("<< /Type /Annot /Subtype /Link /Rect [72 700 300 730] /Border [0 0 0] "
                           "/A << /S /URI /URI (https://example.org/harbour) >> >>"));
         // Field and widget are one merged dictionary, reached from both /Annots and /Fields. The
         // check reads it through each path, because dropping or copying it on one side would
         // detach the form from what the page shows.
         Handle field = d.q.makeIndirectObject(
             Handle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (captain) /V (Ada) "
                           "/Rect [72 600 300 620] /F 4 >>"));
         field.replaceKey("/P", d.page);
         Handle annots = Handle::newArray();
         annots.appendItem(link);
         annots.appendItem(field);
         d.page.replaceKey("/Annots", annots);
         Handle acro = Handle::newDictionary();
         acro.replaceKey("/Fields", Handle::newArray());
         acro.getKey("/Fields").appendItem(field);
         d.q.getRoot().replaceKey("/AcroForm", acro);
         d.page.replaceKey("/Thumb", d.q.newStream(std::string(3000, 'x')));
         return d.bytes();
       },
       50,
       [](const Bytes&, const Bytes& out) {
         Opened o(out);
         Handle annots = o.page().getKey("/Annots");
         ASSERT_EQ(annots.getArrayNItems(), 2);
         EXPECT_EQ(annots.getArrayItem(0).getKey("/A").getKey("/URI").getUTF8Value(),
                   "https://example.org/harbour");
         Handle fields = o.q.getRoot().getKey("/AcroForm").getKey("/Fields");
         ASSERT_EQ(fields.getArrayNItems(), 1);
         EXPECT_EQ(fields.getArrayItem(0).getKey("/T").getUTF8Value(), "captain");
         EXPECT_EQ(fields.getArrayItem(0).getKey("/V").getUTF8Value(), "Ada");
         EXPECT_FALSE(o.page().hasKey("/Thumb"));
         auto box = o.page().getKey("/MediaBox");
         EXPECT_NEAR(box.getArrayItem(2).getNumericValue(), 595.28, 1e-3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes in = c.make();
    const Bytes out = compressKeepText(in, c.level);
    // The function itself may return a file that is not smaller, so this holds because each
    // document was built with something to save. A new case needs that too, and exactly one page.
    EXPECT_LT(out.size(), in.size());
    EXPECT_TRUE(testing::qpdfCheckPasses(out));
    EXPECT_EQ(testing::pdfinfoPages(out), 1);
    c.check(in, out);
  }
}

TEST(CompressKeepText, DuplicateImagesAreStoredOnce) {
  Document d;
  const ImageSamples p = photo(400, 300);
  d.image("/Im1", p, "/DeviceRGB");
  d.image("/Im2", p, "/DeviceRGB");
  // Both images are shown 4 inches wide, so they get the same target size. Equal samples shown at
  // different sizes could rightly end up as different streams.
  d.content("q 288 0 0 216 72 400 cm /Im1 Do Q q 288 0 0 216 72 100 cm /Im2 Do Q");
  Opened o(compressKeepText(d.bytes(), 50));
  // The same object number under both names means one stored stream with two references, not two
  // equal copies.
  EXPECT_EQ(o.image("/Im1").getObjGen(), o.image("/Im2").getObjGen());
}

// A font with its program embedded, as a separate stream each time it is made.
Handle embeddedFont(QPDF& q, const std::string& program) {
  // The program is filler, not a usable font, which is enough because these tests compare objects
  // and never render the text. Font, descriptor and program are linked by reference, so two such
  // fonts count as equal only if the comparison follows those references down to the program's
  // bytes.
  Handle file = q.newStream(program);
  file.getDict().replaceKey("/Length1", Handle::newInteger(int(program.size())));
  Handle descriptor = q.makeIndirectObject(
      Handle::parse("<< /Type /FontDescriptor /FontName /Demo /Flags 32 /FontBBox [0 0 500 700] "
                    "/ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 >>"));
  descriptor.replaceKey("/FontFile2", file);
  Handle font = q.makeIndirectObject(
      Handle::parse("<< /Type /Font /Subtype /TrueType /BaseFont /Demo /FirstChar 32 "
                    "/LastChar 32 /Widths [250] >>"));
  font.replaceKey("/FontDescriptor", descriptor);
  return font;
}

TEST(CompressKeepText, WhatNothingDrawsIsDroppedAndEqualFontsAreKeptOnce) {
  enum class Borrower { None, Appearance, Form };
  struct Case {
    const char* name;
    // A form or appearance without /Resources of its own looks its names up in the page's list. An
    // entry that the page content never names may therefore still be in use.
    Borrower borrower;  // draws with the page's resources: the page keeps its whole list
  };
  for (const Case c : {Case{"plain page", Borrower::None},
                       Case{"appearance without resources", Borrower::Appearance},
                       Case{"form without resources", Borrower::Form}}) {
    SCOPED_TRACE(c.name);
    Document d;
    const std::string program(4000, 'x');
    Handle fonts = d.resources.getKey("/Font");
    fonts.replaceKey("/F2", embeddedFont(d.q, program));
    fonts.replaceKey("/F3", embeddedFont(d.q, program));
    // One extra byte makes this program differ from the other two, so the font cannot be merged
    // with them.
    fonts.replaceKey("/Unused", embeddedFont(d.q, program + "y"));
    d.image("/Im9", photo(40, 30), "/DeviceRGB");
    Handle defaultRgb = Handle::parse("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    d.resources.replaceKey("/ColorSpace", Handle::newDictionary());
    d.resources.getKey("/ColorSpace").replaceKey("/DefaultRGB", defaultRgb);
    d.page.replaceKey("/PieceInfo", Handle::parse("<< /Maker << /Private (data) >> >>"));
    d.page.replaceKey("/Thumb", d.q.newStream(std::string(300, '\x7f')));
    // Both fonts show a space, the one character they have a width for. That puts /F2 and /F3 in
    // use, so neither may be dropped and the two have to be merged.
    std::string content = kText + "BT /F2 12 Tf 72 700 Td ( ) Tj /F3 12 Tf ( ) Tj ET";
    if (c.borrower == Borrower::Form) {
      Handle form = d.q.newStream("BT /Unused 9 Tf (a) Tj ET");
      form.getDict().replaceKey("/Subtype", Handle::newName("/Form"));
      form.getDict().replaceKey("/BBox", Handle::parse("[0 0 10 10]"));
      d.resources.getKey("/XObject").replaceKey("/Fm1", form);
      content += " /Fm1 Do";
    }
    // This stream is reached through the annotation's /AP entry and not from the page content, so
    // scanning the content alone would miss its use of /Unused.
    if (c.borrower == Borrower::Appearance) {
      Handle appearance = d.q.newStream("BT /Unused 9 Tf (a) Tj ET");
      appearance.getDict().replaceKey("/Subtype", Handle::newName("/Form"));
      appearance.getDict().replaceKey("/BBox", Handle::parse("[0 0 10 10]"));
      Handle annot = d.q.makeIndirectObject(
          Handle::parse("<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] >>"));
      annot.replaceKey("/AP", Handle::newDictionary());
      annot.getKey("/AP").replaceKey("/N", appearance);
      d.page.replaceKey("/Annots", Handle::newArray(std::vector<Handle>{annot}));
    }
    d.content(content);
    Opened o(compressKeepText(d.bytes(), 66));
    Handle res = o.page().getKey("/Resources");
    Handle outFonts = res.getKey("/Font");
    EXPECT_EQ(outFonts.getKey("/F2").getObjGen(), outFonts.getKey("/F3").getObjGen());
    const bool borrowed = c.borrower != Borrower::None;
    EXPECT_EQ(outFonts.hasKey("/Unused"), borrowed);
    // Nothing draws /Im9 in any of the three variants. It stays when there is a borrower because
    // the page's list is then kept whole rather than trimmed name by name.
    EXPECT_EQ(res.getKey("/XObject").hasKey("/Im9"), borrowed);
    // A default colour space applies without being named: it stays.
    EXPECT_TRUE(res.getKey("/ColorSpace").hasKey("/DefaultRGB"));
    EXPECT_FALSE(o.page().hasKey("/PieceInfo"));
    EXPECT_FALSE(o.page().hasKey("/Thumb"));
  }
}

TEST(CompressKeepText, SingleUseActionsTitlesAndDestinationsAreWrittenInPlace) {
  Document d;
  d.content(kText);
  QPDF& q = d.q;
  Handle page = d.page;
  auto dest = [&](int y) {
    // The first slot starts as null and receives the page handle afterwards, since the parsed text
    // has no reference to the page in it.
    return q.makeIndirectObject(Handle::parse("[null /XYZ 0 " + std::to_string(y) + " null]"));
  };
  Handle named = dest(700), namedInDict = dest(600);
  named.setArrayItem(0, page);
  namedInDict.setArrayItem(0, page);
  // A named destination may be a bare array or a dictionary holding the array under /D. "first"
  // uses one form and "second" the other, so both are covered.
  Handle wrapped = q.makeIndirectObject(Handle::newDictionary());
  wrapped.replaceKey("/D", namedInDict);
  Handle leaf = q.makeIndirectObject(Handle::newDictionary());
  // The array alternates names and values, so the values are at indexes 1 and 3. Names must be in
  // sorted order, because readers may search a name tree by comparison.
  leaf.replaceKey("/Names", Handle::parse("[(first) null (second) null]"));
  leaf.getKey("/Names").setArrayItem(1, named);
  leaf.getKey("/Names").setArrayItem(3, wrapped);
  Handle names = Handle::newDictionary();
  names.replaceKey("/Dests", leaf);
  q.getRoot().replaceKey("/Names", names);

  Handle once = q.makeIndirectObject(Handle::parse("<< /S /GoTo /D (first) >>"));
  Handle twice = q.makeIndirectObject(Handle::parse("<< /S /URI /URI (https://example.org) >>"));
  Handle chained = q.makeIndirectObject(Handle::parse("<< /S /GoTo /D (second) >>"));
  // This gives twice its second reference, next to the link that uses it directly. Written in
  // place it would have to be duplicated. chained has a single user, but it carries a /Next.
  chained.replaceKey("/Next", twice);
  auto link = [&](Handle action, int x) {
    Handle a = q.makeIndirectObject(
        Handle::parse("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(x) + " 10 " +
                      std::to_string(x + 20) + " 30] /Border [0 0 0] >>"));
    a.replaceKey("/A", action);
    return a;
  };
  page.replaceKey("/Annots", Handle::newArray(std::vector<Handle>{link(once, 10), link(twice, 40),
                                                                  link(chained, 70)}));
  Handle outlines = q.makeIndirectObject(Handle::parse("<< /Type /Outlines /Count 1 >>"));
  Handle item = q.makeIndirectObject(Handle::newDictionary());
  item.replaceKey("/Title", q.makeIndirectObject(Handle::newUnicodeString("Harbour")));
  item.replaceKey("/Parent", outlines);
  item.replaceKey("/Dest", q.makeIndirectObject(Handle::newString("second")));
  outlines.replaceKey("/First", item);
  // With one item, /First and /Last point to the same object, and the item points back through
  // /Parent. Such a loop can only be written with references, so the item cannot be placed inside
  // its parent.
  outlines.replaceKey("/Last", item);
  q.getRoot().replaceKey("/Outlines", outlines);

  const Bytes in = d.bytes();
  const Bytes out = compressKeepText(in, 66);
  EXPECT_TRUE(testing::qpdfCheckPasses(out));
  Opened o(out);
  Handle annots = o.page().getKey("/Annots");
  ASSERT_EQ(annots.getArrayNItems(), 3);
  EXPECT_FALSE(annots.getArrayItem(0).getKey("/A").isIndirect());
  // Used twice, or part of a chain: objects of their own still.
  EXPECT_TRUE(annots.getArrayItem(1).getKey("/A").isIndirect());
  EXPECT_TRUE(annots.getArrayItem(2).getKey("/A").isIndirect());
  // The annotations themselves and the outline item must stay objects.
  EXPECT_TRUE(annots.getArrayItem(0).isIndirect());
  Handle outItem = o.q.getRoot().getKey("/Outlines").getKey("/First");
  EXPECT_TRUE(outItem.isIndirect());
  EXPECT_FALSE(outItem.getKey("/Title").isIndirect());
  EXPECT_EQ(outItem.getKey("/Title").getUTF8Value(), "Harbour");
  EXPECT_FALSE(outItem.getKey("/Dest").isIndirect());
  Handle outNames = o.q.getRoot().getKey("/Names").getKey("/Dests").getKey("/Names");
  for (int i : {1, 3}) EXPECT_FALSE(outNames.getArrayItem(i).isIndirect()) << i;
  // The destination array may move into its parent, but its first entry must still refer to the
  // page object itself. A copy of the page dictionary would leave the link without a target in the
  // page tree.
  EXPECT_TRUE(outNames.getArrayItem(1).getArrayItem(0).isSameObjectAs(o.page()));
  EXPECT_TRUE(outNames.getArrayItem(3).getKey("/D").getArrayItem(0).isSameObjectAs(o.page()));
  // Readers find the same destinations by name.
  const auto path = testing::writeTempFile(out, "dests.pdf");
  const std::string dests =
      testing::runTool("pdfinfo -dests " + testing::shellQuote(path.string())).output;
  EXPECT_NE(dests.find("first"), std::string::npos) << dests;
  EXPECT_NE(dests.find("second"), std::string::npos) << dests;
}

TEST(CompressKeepText, ImagesThatWouldNotShrinkAreLeftUntouched) {
  Document d;
  // Already a small JPEG: re-encoding at quality 85 would not make it smaller.
  const ImageSamples p = photo(300, 200);
  // At 216 points, or 3 inches, the 300 pixels give 100 dpi, which Low leaves alone. Re-encoding
  // is then the one possible gain, and quality 30 is already below what the level would use.
  auto jpeg = encodeImageJpeg(p, 30);
  ASSERT_TRUE(jpeg);
  Handle im = d.image("/Im1", p, "/DeviceRGB");
  im.replaceStreamData(std::string(jpeg->begin(), jpeg->end()), Handle::newName("/DCTDecode"),
                       Handle::newNull());
  d.content(kText + "q 216 0 0 144 72 400 cm /Im1 Do Q");
  Opened o(compressKeepText(d.bytes(), 10));
  // Raw data is the stream as stored, before any filter is undone. Comparing it byte for byte also
  // catches a JPEG that was decoded and encoded again at the same size.
  auto raw = o.image("/Im1").getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
            std::string(jpeg->begin(), jpeg->end()));
}

// A filter chain with an entry that is not a name is no plain JPEG: left as it is, not
// decoded as one.
TEST(CompressKeepText, AMalformedFilterChainIsLeftAsItIs) {
  Document d;
  const ImageSamples p = photo(800, 600);
  // Quality 95 leaves room for a smaller JPEG at this level. Unlike in the test above, unchanged
  // bytes here cannot be put down to there being nothing to gain.
  auto jpeg = encodeImageJpeg(p, 95);
  ASSERT_TRUE(jpeg);
  Handle im = d.image("/Im1", p, "/DeviceRGB");
  Handle chain = Handle::newArray();
  chain.appendItem(Handle::newName("/DCTDecode"));
  chain.appendItem(Handle::newInteger(5));
  im.replaceStreamData(std::string(jpeg->begin(), jpeg->end()), chain, Handle::newNull());
  d.content(kText + "q 216 0 0 144 72 400 cm /Im1 Do Q");
  Opened o(compressKeepText(d.bytes(), 10));
  auto raw = o.image("/Im1").getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
            std::string(jpeg->begin(), jpeg->end()));
}

TEST(CompressKeepText, FailuresCarryTheStrategysPrefix) {
  const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
  try {
    compressKeepText(junk, 50);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the
    // message begins with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Keep text compression failed: ", 0), 0u) << e.what();
  }
}

TEST(CompressKeepText, AnalysisMeasuresImageBytesAndRecommendsKeepingText) {
  Document photos;
  // The samples take 1200 * 900 * 3 = 3.24 million bytes beside a very short content stream, which
  // puts the image share well above 0.9. Shown 6 inches wide, the image has 200 dpi.
  photos.image("/Im1", photo(1200, 900), "/DeviceRGB");
  photos.content("q 432 0 0 324 72 300 cm /Im1 Do Q");
  const PdfAnalysis a = analyzePdf(photos.bytes(), "photos.pdf");
  EXPECT_GT(a.imageByteRatio, 0.9);
  // No text, but the images are far above 150 dpi: keeping the document still wins.
  EXPECT_EQ(a.recommendation, "keep-text");
  EXPECT_GT(a.keepTextEstimate[1], 50);
  // A stronger level may not promise less than a milder one.
  EXPECT_GE(a.keepTextEstimate[2], a.keepTextEstimate[1]);

  ASSERT_TRUE(a.standardByLevel);
  ASSERT_TRUE(a.aggressiveByLevel);
}

TEST(ImageReencode, DownsampleAveragesAndFlateRoundTrips) {
  ImageSamples s{4, 2, 1, {0, 100, 200, 255, 0, 100, 200, 255}};
  const ImageSamples half = downsampleImage(s, 2, 1, false);
  // Each output pixel averages a 2 x 2 block: (0 + 100 + 0 + 100) / 4 = 50 and (200 + 255 + 200 +
  // 255) / 4 = 227.5, rounded to 228. Truncating would give 227.
  EXPECT_EQ(half.samples, (std::vector<std::uint8_t>{50, 228}));
  EXPECT_TRUE(hasFewColours(s));
  EXPECT_FALSE(hasFewColours(photo(100, 100)));
  const ImageSamples p = photo(64, 48);
  auto jpeg = encodeImageJpeg(p, 90);
  ASSERT_TRUE(jpeg);
  // The limit counts pixels: 64 * 48 = 3072 fits in 1 << 20, while the limit of 100 further down
  // makes the same data come back empty.
  auto back = decodeImageJpeg(*jpeg, 1 << 20);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 64);
  EXPECT_EQ(back->components, 3);
  EXPECT_FALSE(decodeImageJpeg(*jpeg, 100));  // beyond the pixel limit
  // The estimate from a sample of rows is near the real size.
  const ImageSamples large = photo(900, 1200);
  const double real = double(encodeImageFlate(large).size());
  EXPECT_NEAR(double(estimateFlateSize(large)), real, real * 0.2);
  EXPECT_FALSE(asGrey(p));
  EXPECT_FALSE(asGrey(*back));
  // The channels of a pixel differ by at most 3 here (12 - 9 and 203 - 200) and still count as
  // grey, so small colour noise from a scanner does not force three channels. The photo's channels
  // follow different waves and stay in colour.
  ImageSamples neutral{2, 1, 3, {10, 12, 9, 200, 200, 203}};
  auto grey = asGrey(neutral);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->components, 1);
}

}  // namespace
}  // namespace tarnwick::pdf
