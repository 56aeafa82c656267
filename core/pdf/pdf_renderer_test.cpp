/*
 * Builds small PDFs in memory and checks what the renderer, the operation counter, the analyzer
 * and the image converter make of them. The drawing tests pass the bytes from makePdf through
 * PdfRenderer::open and renderPageToRaster, then compare the raster's size or single pixels. Where
 * makePdf cannot express a document, as with annotations or nested forms, qpdf loads its output,
 * edits the objects and writes it again. Each test builds its own documents, so the tests share no
 * state and may run in any order.
 */
#include "core/pdf/pdf_renderer.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Buffer.hh>

#include "core/pdf/analyze_pdf.h"
#include "core/pdf/page_operations.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/pdf_to_images.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;

// Width and height are the MediaBox in points before rotation; the raster size is what remains
// after rotation, scaling and truncation.
struct ViewportCase {
  double width, height;
  int rotate;
  double scale;
  int rasterWidth, rasterHeight;
};

TEST(PdfRenderer, ViewportsAndRasterSizes) {
  // A4 at 1.5 tells truncation from rounding: 595.28 * 1.5 = 892.92 must give 892, and 841.89 *
  // 1.5 = 1262.835 must give 1262.
  const ViewportCase cases[] = {
      {612, 792, 0, 2, 1224, 1584},         // Letter at 2
      {612, 792, 0, 0.5, 306, 396},         // Letter at 0.5
      {595.28, 841.89, 0, 0.75, 446, 631},  // A4 at 0.75
      {595.28, 841.89, 0, 1.5, 892, 1262},  // A4 at 1.5
      {595.28, 841.89, 0, 1, 595, 841},     // truncated toward zero
      {612, 792, 90, 1, 792, 612},          // rotation swaps
      {612, 792, 270, 2, 1584, 1224},
  };
  for (const auto& c : cases) {
    const Bytes pdf = makePdf({TestPage{c.width, c.height, c.rotate}});
    const PdfRenderer doc = PdfRenderer::open(pdf);
    const Viewport vp = doc.viewport(1, c.scale);
    // The remainder of 180 is nonzero for 90 and 270, which selects the height in place of the
    // width: 612 x 792 turned by 90 at scale 1 gives 612 * 0 + 792 * 1 = 792. The viewport keeps
    // its fraction; only the raster below is cut to whole pixels.
    EXPECT_NEAR(vp.width,
                c.width * c.scale * (c.rotate % 180 ? 0 : 1) +
                    c.height * c.scale * (c.rotate % 180 ? 1 : 0),
                1e-6);
    const raster::Surface s = renderPageToRaster(doc, 1, c.scale);
    EXPECT_EQ(s.width(), c.rasterWidth) << c.width << "x" << c.height << " @" << c.scale;
    EXPECT_EQ(s.height(), c.rasterHeight) << c.width << "x" << c.height << " @" << c.scale;
  }
}

// Reads one pixel as a 0xAARRGGBB word, counted from the top left corner; x and y must lie inside
// the surface. The flush makes cairo finish pending drawing before its memory is read. The stride
// is in bytes, so the row offset is added before the cast to 32-bit words.
std::uint32_t pixel(const raster::Surface& s, int x, int y) {
  cairo_surface_flush(s.cairoSurface());
  const auto* data = cairo_image_surface_get_data(s.cairoSurface());
  const int stride = cairo_image_surface_get_stride(s.cairoSurface());
  return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
}

TEST(PdfRenderer, UnpaintedAreasAreOpaqueWhiteAndContentIsDrawn) {
  // PDF coordinates grow upwards and raster rows downwards. At scale 1 the square from y 0 to 50
  // therefore covers rows 150 to 199 of 200, which puts (10, 190) inside it and (150, 20) outside.
  const Bytes pdf = makePdf({TestPage{200, 200, 0, "0 0 1 rg 0 0 50 50 re f"}});
  const raster::Surface s = renderPageToRaster(PdfRenderer::open(pdf), 1, 1);
  EXPECT_EQ(pixel(s, 150, 20), 0xFFFFFFFFu);  // top right: nothing drawn
  EXPECT_EQ(pixel(s, 10, 190), 0xFF0000FFu);  // bottom left: the blue square
}

TEST(PdfRenderer, AnnotationAppearancesAreDrawn) {
  const Bytes base = makePdf({TestPage{200, 200, 0, ""}});
  QPDF q;
  // qpdf reads from this memory without copying it, so base has to outlive q.
  q.processMemoryFile("t", reinterpret_cast<const char*>(base.data()), base.size());
  auto page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
  auto appearance = q.newStream("0 1 0 rg 0 0 50 50 re f");
  appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 50 50]"));
  // The Rect equals the appearance's BBox, so the form is placed without being moved or stretched.
  // Its green square fills rows 150 to 199, with (25, 175) in the middle.
  auto annot =
      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /F 4 >>");
  auto ap = QPDFObjectHandle::newDictionary();
  ap.replaceKey("/N", appearance);
  annot.replaceKey("/AP", ap);
  auto annots = QPDFObjectHandle::newArray();
  annots.appendItem(q.makeIndirectObject(annot));
  page.replaceKey("/Annots", annots);
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  // The buffer exists only after write(). Its content is copied into Bytes, the type that the
  // renderer is opened with here.
  auto buffer = w.getBufferSharedPointer();
  const Bytes pdf(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
  const raster::Surface s = renderPageToRaster(PdfRenderer::open(pdf), 1, 1);
  EXPECT_EQ(pixel(s, 25, 175), 0xFF00FF00u);
  EXPECT_EQ(pixel(s, 100, 100), 0xFFFFFFFFu);
}

TEST(PdfRenderer, OpenFailuresCarryTheRenderersText) {
  const Bytes pdf = makeLetterPdf(1);
  const Bytes needsPassword = encryptPdf(pdf, "user", "owner", "aes-256");
  // The inputs are an empty file, a PDF cut off after 30 bytes, one that needs a password, and the
  // start of a PNG.
  for (const Bytes& bad : {Bytes{}, Bytes(pdf.begin(), pdf.begin() + 30), needsPassword,
                           Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}}) {
    try {
      PdfRenderer::open(bad);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_STRNE(e.what(), "");
      // Comparing the two booleans tests both directions: the locked file must raise
      // PdfEncryptedError, and the damaged ones must raise something else.
      EXPECT_EQ(dynamic_cast<const PdfEncryptedError*>(&e) != nullptr, bad == needsPassword);
    }
  }
}

TEST(PdfRenderer, HugePageFailsWithTheSurfaceLimitNotAnAllocation) {
  // 200 x 200 inches at scale 4 is 57600 pixels a side.
  const Bytes pdf = makePdf({TestPage{14400, 14400}});
  EXPECT_THROW(renderPageToRaster(PdfRenderer::open(pdf), 1, 4), raster::SurfaceTooLargeError);
  PdfToImagesOptions options;
  // 4 is the largest scale pdfToImages accepts, so the options pass and the failure comes from
  // rendering the page.
  options.scale = 4;
  try {
    pdfToImages(pdf, "huge.pdf", options);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    // rfind with start position 0 can match only at the very beginning, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to render page 1: ", 0), 0u) << e.what();
  }
}

TEST(PdfRenderer, GarbageContentStreamStillRendersAPage) {
  // The stream closes arrays that were never opened, shows text without an operand, and leaves a
  // dictionary and a string unfinished; the open string swallows the operators after it.
  const Bytes pdf = makePdf({TestPage{100, 100, 0, "q 1 0 0 rg ]]] BT Tj << /x ( 0 0 re f Q Q Q"}});
  const raster::Surface s = renderPageToRaster(PdfRenderer::open(pdf), 1, 1);
  EXPECT_EQ(s.width(), 100);
  PdfObjectModel model = PdfObjectModel::load(pdf);
  // The counter takes a page index from 0, while the renderer's page numbers start at 1.
  EXPECT_NO_THROW(countPageOperations(model, 0));
}

// A page that paints: an image XObject, an inline image, Tj, TJ, ' (not counted), an image
// mask (not counted), a form that holds a Tj and paints the image, a form that paints
// itself, and an annotation whose appearance holds a TJ (a hidden one is not drawn).
Bytes operationsFixture() {
  // The content already names /Mask, /Fm1 and /Loop, which are added to the resources below. The
  // space after \x80 also ends the hex escape; without it the E of EI would be read as a further
  // digit.
  Bytes base = makePdf({TestPage{612, 792, 0,
                                 "/Im1 Do /Mask Do BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI "
                                 "BI /W 1 /H 1 /IM true ID \x80 EI "
                                 "BT /F1 12 Tf (a) Tj [(b) 2 (c)] TJ (d) ' ET /Fm1 Do /Loop Do"}});
  QPDF q;
  q.processMemoryFile("t", reinterpret_cast<const char*>(base.data()), base.size());
  auto page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
  auto resources = page.getKey("/Resources");
  // The handle refers to the dictionary inside the page's resources, so each replaceKey on it
  // changes the page itself.
  auto xobjects = resources.getKey("/XObject");
  // The form has no /Resources of its own, so /F1 and /Im1 have to be found in those of the page.
  auto form = q.newStream("BT /F1 10 Tf (in form) Tj ET /Im1 Do");
  form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 100]"));
  xobjects.replaceKey("/Fm1", form);
  auto loop = q.newStream("BT (loop) Tj ET /Loop Do");
  loop.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  loop.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 100]"));
  // The form's own resources name the form itself. Streams are indirect objects, so this cycle
  // consists of references and can be written to a file.
  auto loopResources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  loopResources.getKey("/XObject").replaceKey("/Loop", loop);
  loop.getDict().replaceKey("/Resources", loopResources);
  xobjects.replaceKey("/Loop", loop);
  auto mask = q.newStream(std::string(1, '\xff'));
  mask.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  for (auto [k, v] : {std::pair{"/Width", "1"}, {"/Height", "1"}, {"/ImageMask", "true"}})
    mask.getDict().replaceKey(k, QPDFObjectHandle::parse(v));
  xobjects.replaceKey("/Mask", mask);
  auto appearance = q.newStream("BT /F1 10 Tf [(note)] TJ ET");
  appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 50 50]"));
  auto annots = QPDFObjectHandle::newArray();
  // Both annotations use the same appearance and differ only in their flags, so a hidden one that
  // is counted shows up as one TJ too many.
  for (int flags : {4, 2}) {  // Print; Hidden
    auto annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] >>");
    annot.replaceKey("/F", QPDFObjectHandle::newInteger(flags));
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", appearance);
    annot.replaceKey("/AP", ap);
    annots.appendItem(q.makeIndirectObject(annot));
  }
  page.replaceKey("/Annots", annots);
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

TEST(PageOperations, CountsFormsAnnotationsAndGuardsCycles) {
  const Bytes pdf = operationsFixture();
  PdfObjectModel model = PdfObjectModel::load(pdf);
  // Each exclusion would change a number: the hidden annotation would make showTextArray 3, the '
  // operator would make showText 4, and the masks would make imageXObjects 3 and inlineImages 2.
  const PageOperationCounts c = countPageOperations(model, 0);
  EXPECT_EQ(c.imageXObjects, 2);  // page + form
  EXPECT_EQ(c.inlineImages, 1);
  // page "a", form "in form", the self-painting form entered once per path
  EXPECT_EQ(c.showText, 3);
  EXPECT_EQ(c.showTextArray, 2);  // page + visible annotation
  // The renderer draws the page all the same.
  EXPECT_NO_THROW(renderPageToRaster(PdfRenderer::open(pdf), 1, 0.5));
}

TEST(AnalyzePdf, SamplesAndEstimates) {
  // The samples are the first, middle and last page without repeats; an even count takes the lower
  // middle, so 10 pages give 5.
  EXPECT_EQ(samplePages(1), (std::vector<int>{1}));
  EXPECT_EQ(samplePages(2), (std::vector<int>{1, 2}));
  EXPECT_EQ(samplePages(7), (std::vector<int>{1, 4, 7}));
  EXPECT_EQ(samplePages(10), (std::vector<int>{1, 5, 10}));

  struct Case {
    // Both counts are totals over the samples, not figures for one page.
    long long image, text;
    int samples;
    const char* complexity;
    const char* recommendation;
    int standard, aggressive;
  };
  // Complexity follows the average per sample: 900 operations over 3 pages are 300 and moderate,
  // 1002 over 2 are 501 and complex. The pair 100 and 101 marks the step from simple to moderate,
  // and the last row covers a document without any operations.
  const Case cases[] = {
      {31, 69, 1, "simple", "standard", 27, 66},        // ratio 0.31
      {80, 20, 1, "simple", "aggressive", 45, 80},      // ratio 0.8
      {0, 300 * 3, 3, "moderate", "standard", 35, 50},  // text only, 300 a page
      {0, 101, 1, "moderate", "standard", 35, 50},     {0, 100, 1, "simple", "standard", 35, 50},
      {0, 501 * 2, 2, "complex", "standard", 45, 50},  {0, 0, 1, "simple", "standard", 35, 50},
  };
  for (const auto& c : cases) {
    const PdfAnalysis a = analysisFromCounts(c.image, c.text, c.samples);
    EXPECT_EQ(a.averagePageComplexity, c.complexity) << c.image << "/" << c.text;
    EXPECT_EQ(a.recommendation, c.recommendation) << c.image << "/" << c.text;
    EXPECT_EQ(a.standardEstimate, c.standard) << c.image << "/" << c.text;
    EXPECT_EQ(a.aggressiveEstimate, c.aggressive) << c.image << "/" << c.text;
  }
}

TEST(AnalyzePdf, RealDocumentAndFallback) {
  std::vector<std::string> lines;
  PdfProgress progress;
  progress.log = [&](LogLevel, const std::string& m) { lines.push_back(m); };
  const PdfAnalysis a = analyzePdf(makeLetterPdf(7), "manual.pdf", progress);
  EXPECT_EQ(a.recommendation, "keep-text");
  EXPECT_EQ(a.averagePageComplexity, "simple");
  // A fatal assertion, because the lines below index the vector.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "[PDF Analyzer] Starting analysis of manual.pdf");
  EXPECT_EQ(lines[1], "[PDF Analyzer] Page 1: 0 image ops, 1 text ops");
  EXPECT_EQ(lines[2], "[PDF Analyzer] Page 4: 0 image ops, 1 text ops");
  EXPECT_EQ(lines[3], "[PDF Analyzer] Page 7: 0 image ops, 1 text ops");

  // A file that cannot be read, whether damaged or locked, gives fixed middle values instead of an
  // exception.
  for (const Bytes& bad :
       {Bytes{'%', 'P', 'D', 'F'}, encryptPdf(makeLetterPdf(1), "u", "o", "aes-128")}) {
    const PdfAnalysis f = analyzePdf(bad, "x.pdf");
    EXPECT_EQ(f.recommendation, "hybrid");
    EXPECT_EQ(f.averagePageComplexity, "moderate");
    EXPECT_DOUBLE_EQ(f.estimatedImageRatio, 0.5);
    EXPECT_EQ(f.standardEstimate, 25);
    EXPECT_EQ(f.aggressiveEstimate, 60);
  }
}

}  // namespace
}  // namespace tarnwick::pdf
