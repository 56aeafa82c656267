// PDF to images, compress and combine: outputs checked with qpdf, pdfinfo and unzip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/image/formats.h"
#include "core/pdf/combine_images_to_pdf.h"
#include "core/pdf/compress_pdf.h"
#include "core/pdf/encode_page_image.h"
#include "core/pdf/image_pdf_writer.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/pdf_to_images.h"
#include "core/raster/encode.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;

struct PngSize {
  int width, height;
};
// Reads the size straight from the PNG header: 8 signature bytes, 4 of chunk length and 4 of chunk
// type put the width at offset 16 and the height at 20, each 4 bytes with the highest first. That
// takes 24 bytes; shorter input gives 0 x 0.
PngSize pngSize(const Bytes& png) {
  if (png.size() < 24) return {0, 0};
  auto be = [&](int at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  return {be(16), be(20)};
}

// Collects what a run reports so that it can be compared afterwards. The callbacks hold a pointer
// to this object, so it must stay in place until the run ends, and the vectors have no lock, so
// the calls must not overlap. The log level is dropped.
struct Recorder {
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> pages;
  PdfProgress progress() {
    PdfProgress p;
    p.log = [this](LogLevel, const std::string& m) { lines.push_back(m); };
    p.page = [this](int k, int n) { pages.emplace_back(k, n); };
    return p;
  }
};

TEST(PdfToImages, ArchiveOfAllPagesInOrder) {
  const Bytes pdf = makeLetterPdf(3);
  Recorder rec;
  PdfToImagesOptions options;
  options.threads = 3;
  const PdfOutput out = pdfToImages(pdf, "report.pdf", options, rec.progress());
  EXPECT_EQ(out.name, "report-images.zip");
  EXPECT_EQ(out.mediaType, "application/zip");
  EXPECT_EQ(
      zipEntryNames(out.bytes),
      (std::vector<std::string>{"report-page-1.png", "report-page-2.png", "report-page-3.png"}));
  const Bytes first = zipEntry(out.bytes, "report-page-1.png");
  // No scale is set, so this also pins the default of 2 pixels per point: 612 x 792 points become
  // 1224 x 1584.
  EXPECT_EQ(pngSize(first).width, 1224);
  EXPECT_EQ(pngSize(first).height, 1584);
  const auto identify = runTool("identify -format '%wx%h %[opaque]' " +
                                shellQuote(writeTempFile(first, "p.png").string()));
  EXPECT_EQ(identify.output, "1224x1584 true");

  // The lines of one page stay together and the pages follow in order, although three threads
  // render them. Comparing the whole list catches any interleaving.
  const std::vector<std::string> expected = {
      "[PDF Converter] Converting 3 page(s)...",
      "[PDF Converter] Multiple pages detected, creating ZIP archive...",
      "[PDF Converter] Rendering page 1...",
      "[PDF Converter] Page 1 rendered successfully",
      "[PDF Converter] Canvas converted to image/png",
      "[PDF Converter] Rendering page 2...",
      "[PDF Converter] Page 2 rendered successfully",
      "[PDF Converter] Canvas converted to image/png",
      "[PDF Converter] Rendering page 3...",
      "[PDF Converter] Page 3 rendered successfully",
      "[PDF Converter] Canvas converted to image/png",
  };
  EXPECT_EQ(rec.lines, expected);
  EXPECT_EQ(rec.pages, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

// Compares entry by entry, so a failure names the page that differs. Nine pages on four threads
// give each thread several turns, and scale 1 keeps the rasters small.
TEST(PdfToImages, ThreadsGiveTheSameBytesAsOneThread) {
  const Bytes pdf = makeLetterPdf(9);
  PdfToImagesOptions one, many;
  one.threads = 1;
  many.threads = 4;
  one.scale = many.scale = 1;
  const PdfOutput a = pdfToImages(pdf, "m.pdf", one);
  const PdfOutput b = pdfToImages(pdf, "m.pdf", many);
  ASSERT_EQ(zipEntryNames(a.bytes), zipEntryNames(b.bytes));
  for (const auto& name : zipEntryNames(a.bytes))
    EXPECT_EQ(zipEntry(a.bytes, name), zipEntry(b.bytes, name)) << name;
}

TEST(PdfToImages, APageThatFailsEndsTheRunInPageOrder) {
  // Page 2 is too large for a raster; pages 3 and 4 may already be done on other threads.
  const Bytes pdf = makePdf({TestPage{}, TestPage{40000, 40000}, TestPage{}, TestPage{}});
  Recorder rec;
  PdfToImagesOptions options;
  options.scale = 1;
  options.threads = 4;
  options.spoolDirectory = writeTempFile({}, "x").parent_path();
  try {
    pdfToImages(pdf, "bad.pdf", options, rec.progress());
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to render page 2: ", 0), 0u) << e.what();
  }
  ASSERT_FALSE(rec.lines.empty());
  EXPECT_EQ(rec.lines.back().rfind("[PDF Converter] Failed to render page 2: ", 0), 0u);
  // Messages of later pages are held back until their turn, so after the failure on page 2 the
  // line "Rendering page 3..." must not have been logged, even if that page was already finished.
  for (const auto& line : rec.lines) EXPECT_EQ(line.find("page 3"), std::string::npos) << line;
  // Nothing is left behind in the spool folder.
  for (const auto& entry : std::filesystem::directory_iterator(*options.spoolDirectory))
    EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
}

TEST(PdfToImages, SingleImagesAndUnsanitisedNames) {
  const Bytes three = makeLetterPdf(3);
  PdfToImagesOptions first;
  // With only the first page wanted, the image itself is returned under its page name, not an
  // archive, although the document has three pages.
  first.firstPageOnly = true;
  EXPECT_EQ(pdfToImages(three, "report.pdf", first).name, "report-page-1.png");
  PdfToImagesOptions jpeg;
  jpeg.format = "jpeg";
  const PdfOutput one = pdfToImages(makeLetterPdf(1), "Annual Report 2024.pdf", jpeg);
  // The extension is the format value as given, jpeg and not jpg, and the blanks of the source
  // name are kept.
  EXPECT_EQ(one.name, "Annual Report 2024-page-1.jpeg");
  EXPECT_EQ(one.mediaType, "image/jpeg");
  ASSERT_GE(one.bytes.size(), 3u);
  // FF D8 is the marker that starts every JPEG, so the bytes really are of the type that the media
  // type claims.
  EXPECT_EQ(one.bytes[0], 0xFF);
  EXPECT_EQ(one.bytes[1], 0xD8);
  // As with splitting, a name without an extension leaves an empty stem in front of the suffix.
  EXPECT_EQ(pdfToImages(three, "scan", first).name, "-page-1.png");
  PdfToImagesOptions all;
  EXPECT_EQ(pdfToImages(three, "scan", all).name, "-images.zip");
}

TEST(PdfToImages, EveryFormatGivesData) {
  const Bytes pdf = makeLetterPdf(1);
  for (const auto& f : image::pdfImageFormats()) {
    Recorder rec;
    PdfToImagesOptions options;
    options.format = std::string(f.value);
    options.scale = 1;
    const PdfOutput out = pdfToImages(pdf, "a.pdf", options, rec.progress());
    EXPECT_EQ(out.name, "a-page-1." + std::string(f.value));
    EXPECT_EQ(out.mediaType, image::outputMediaType(f.value)) << f.value;
    EXPECT_FALSE(out.bytes.empty()) << f.value;
    // The temporary file is called just "x", so identify has to recognise the format from the
    // bytes and gets no help from an extension. At scale 1 the pixels equal the points of a Letter
    // page.
    const auto id =
        runTool("identify -format '%wx%h' " + shellQuote(writeTempFile(out.bytes, "x").string()));
    EXPECT_EQ(id.output, "612x792") << f.value;
  }
}

TEST(PdfToImages, SpooledArchiveAndBadArguments) {
  const auto dir = writeTempFile({}, "x").parent_path();
  PdfToImagesOptions options;
  options.spoolDirectory = dir;
  options.scale = 1;
  const PdfOutput out = pdfToImages(makeLetterPdf(2), "s.pdf", options);
  EXPECT_TRUE(out.bytes.empty());
  ASSERT_FALSE(out.spoolPath.empty());
  EXPECT_EQ(out.spoolPath.parent_path(), dir);
  EXPECT_EQ(zipEntryNames(readFile(out.spoolPath)).size(), 2u);
  // The mask keeps the nine permission bits and drops set-id and sticky bits. What remains must be
  // read and write for the owner alone, as the spooled file holds a user's document.
  EXPECT_EQ(std::filesystem::status(out.spoolPath).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  PdfToImagesOptions badFormat;
  badFormat.format = "svg";
  EXPECT_THROW(pdfToImages(makeLetterPdf(1), "a.pdf", badFormat), std::invalid_argument);
  PdfToImagesOptions badScale;
  // A scale of 0 would give a raster without pixels, so it is refused as an argument error.
  badScale.scale = 0;
  EXPECT_THROW(pdfToImages(makeLetterPdf(1), "a.pdf", badScale), std::invalid_argument);
  EXPECT_THROW(pdfToImages(encryptPdf(makeLetterPdf(1), "u", "o", "aes-128"), "a.pdf", {}),
               PdfEncryptedError);
}

// Each page's single image: its pixel size and where it is drawn (from the content's cm).
struct PlacedImage {
  int pixelWidth, pixelHeight;
  double x, y, width, height;  // mm, y from the top
  std::string filter;
  bool hasSMask;
  // The /Mask entry as text: "null" when absent, or a colour-key range such as "[ 0 0 ]".
  std::string mask;
};
// Reads each page back with qpdf, joins its content streams and takes the placement from the first
// matrix after a "q" line. A page where that pattern is not found adds nothing, so callers check
// the number of results before indexing. Each image on a page would get that same placement, which
// suits pages holding one image.
std::vector<PlacedImage> placedImages(const Bytes& pdf) {
  QPDF q;
  q.processMemoryFile("t", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<PlacedImage> out;
  for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
    // Item 3 of the box is its upper edge, which equals the height as long as the lower edge is 0.
    const double pageHeight = page.getMediaBox().getArrayItem(3).getNumericValue();
    std::string content;
    for (auto& s : page.getPageContents()) {
      auto data = s.getStreamData();
      content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    double a, b, c, d, e, f;
    const auto at = content.find("q\n");
    if (at == std::string::npos ||
        std::sscanf(content.c_str() + at, "q\n%lf %lf %lf %lf %lf %lf cm", &a, &b, &c, &d, &e,
                    &f) != 6)
      continue;
    // Points per millimetre: 72 points and 25.4 mm both make an inch.
    const double k = 72 / 25.4;
    for (auto& [name, img] : page.getImages()) {
      auto dict = img.getDict();
      // PDF measures from the bottom left, so the distance from the top is the page height less
      // the bottom edge f and the height d. A Letter page on A4 has d = 770.36 and f = 71.53;
      // 841.89 - 71.53 - 770.36 gives 0. Width and height come from a and d, which is right only
      // for an image drawn without a turn.
      out.push_back({static_cast<int>(dict.getKey("/Width").getIntValue()),
                     static_cast<int>(dict.getKey("/Height").getIntValue()), e / k,
                     (pageHeight - f - d) / k, a / k, d / k, dict.getKey("/Filter").unparse(),
                     dict.getKey("/SMask").isStream(), dict.getKey("/Mask").unparse()});
    }
  }
  return out;
}

TEST(CompressPdf, PageGeometry) {
  struct Case {
    double w, h, x, width, height;
  };
  // The target is A4, 210 x 297 mm. A page is first fitted to the width: Letter becomes 210 * 792
  // / 612 = 271.76 high. Legal would become 345.88, more than 297, so it is fitted to the height
  // instead, 297 * 612 / 1008 = 180.32 wide, and (210 - 180.32) / 2 = 14.84 is left on each side.
  const Case cases[] = {
      {612, 792, 0, 210, 271.7647},         // Letter: full width, 25.24 mm left below
      {792, 612, 0, 210, 162.2727},         // landscape Letter
      {595.28, 841.89, 0, 210, 296.9979},   // A4 fills the page
      {612, 1008, 14.8393, 180.3214, 297},  // Legal: fitted whole and centred
  };
  for (const auto& c : cases) {
    const PagePlacement p = compressedPagePlacement(c.w, c.h);
    EXPECT_NEAR(p.x, c.x, 1e-3) << c.w << "x" << c.h;
    // The content starts at the top edge in every case; spare height stays below it and is not
    // shared out.
    EXPECT_NEAR(p.y, 0, 1e-9);
    EXPECT_NEAR(p.width, c.width, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(p.height, c.height, 1e-3) << c.w << "x" << c.h;
  }
}

TEST(CompressPdf, TiersAndRasters) {
  struct Tier {
    CompressionStrategy s;
    int level;
    double scale, quality;
  };
  // The Standard rows sit on both sides of the steps, 33 against 34 and 66 against 67, so a
  // comparison that is off by one shows. The Aggressive rows take one level from each tier.
  const Tier tiers[] = {
      // Standard: 150 dpi at every level.
      {CompressionStrategy::Standard, 33, 150 / 72.0, 0.99},
      {CompressionStrategy::Standard, 34, 150 / 72.0, 0.95},
      {CompressionStrategy::Standard, 66, 150 / 72.0, 0.95},
      {CompressionStrategy::Standard, 67, 150 / 72.0, 0.90},
      {CompressionStrategy::Aggressive, 1, 1, 0.50},
      {CompressionStrategy::Aggressive, 50, 0.75, 0.35},
      {CompressionStrategy::Aggressive, 100, 0.5, 0.20},
  };
  for (const auto& t : tiers) {
    const auto p = compressionParameters(t.s, t.level);
    EXPECT_DOUBLE_EQ(p.scale, t.scale) << t.level;
    EXPECT_EQ(p.quality, t.quality) << t.level;
  }
  std::vector<TestPage> pages = {TestPage{612, 792}, TestPage{612, 1008}};
  const Bytes pdf = makePdf(pages);
  Recorder rec;
  // Level 67 falls in the highest Aggressive tier, scale 0.5, so the Letter page becomes 306 x 396
  // pixels while it is still drawn 210 mm wide.
  const Bytes out = compressAggressive(pdf, 67, rec.progress());
  EXPECT_TRUE(qpdfCheckPasses(out));
  EXPECT_EQ(pdfinfoPages(out), 2);
  const auto images = placedImages(out);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].pixelWidth, 306);
  EXPECT_EQ(images[0].pixelHeight, 396);
  EXPECT_EQ(images[0].filter, "/DCTDecode");
  EXPECT_NEAR(images[0].width, 210, 1e-4);
  EXPECT_NEAR(images[0].height, 271.7647, 1e-3);
  EXPECT_NEAR(images[0].y, 0, 1e-4);
  EXPECT_NEAR(images[1].height, 297, 1e-3);  // Legal kept whole
  EXPECT_NEAR(images[1].x, 14.8393, 1e-3);
  const auto info = runTool("pdfinfo " + shellQuote(writeTempFile(out, "c.pdf").string()));
  // The output pages are A4 whatever the source size was.
  EXPECT_NE(info.output.find("595.28 x 841.89"), std::string::npos);
  ASSERT_GE(rec.lines.size(), 3u);
  EXPECT_EQ(rec.lines[0], "[PDF Compress Aggressive] Starting, level: 67");
  EXPECT_EQ(rec.lines[1], "[PDF Compress Aggressive] High level: quality=20%, scale=50%");
  // Both pages are covered by a single progress line, logged once the second is done.
  EXPECT_EQ(rec.lines[2], "[PDF Compress Aggressive] Processed 2/2 pages");
  EXPECT_EQ(rec.lines[3].rfind("[PDF Compress Aggressive] Complete: ", 0), 0u);
}

TEST(CompressPdf, FailuresNameTheStrategy) {
  try {
    compressStandard(Bytes{'%', 'P', 'D', 'F', '-', '1'}, 50);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Standard compression failed: ", 0), 0u) << e.what();
  }
  try {
    // The second page is 43200 points a side, and at level 1 the scale is 1, so its raster exceeds
    // cairo's limit. The first page is fine, which shows that the message gives the number of the
    // failing page behind the strategy's own prefix.
    compressAggressive(makePdf({TestPage{612, 792}, TestPage{14400 * 3, 14400 * 3}}), 1);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind("Aggressive compression failed: Failed to process page 2: ", 0),
        0u)
        << e.what();
  }
  // Share saved, in whole percent: (1000 - 690) / 1000 is 31. A file that grew gives a negative
  // number instead of being clamped to 0.
  EXPECT_EQ(savedPercent(1000, 690), 31);
  EXPECT_EQ(savedPercent(1000, 1200), -20);
  EXPECT_EQ(savedPercent(200, 199), 1);  // 0.5 rounds up
}

TEST(ImagePdfWriter, NumbersAndPages) {
  // Numbers keep at most 8 decimals, rounded, without trailing zeros. A tiny negative value rounds
  // to zero and must lose its sign too, so that "-0" is not written.
  EXPECT_EQ(formatPdfNumber(1.0), "1");
  EXPECT_EQ(formatPdfNumber(0.123456789123), "0.12345679");
  EXPECT_EQ(formatPdfNumber(-0.000000001), "0");
  EXPECT_EQ(formatPdfNumber(595.28), "595.28");
  ImagePdfWriter portrait;
  // A new writer already has its first page. The single addPage call on the landscape writer
  // therefore makes the two pages that pdfinfo reports below.
  EXPECT_EQ(portrait.pageCount(), 1);
  EXPECT_EQ(portrait.pageWidth(), 210);
  EXPECT_EQ(portrait.pageHeight(), 297);
  ImagePdfWriter landscape(PageOrientation::Landscape);
  landscape.addPage();
  // Sizes are in millimetres here, while pdfinfo shows points: 297 * 72 / 25.4 = 841.89.
  EXPECT_EQ(landscape.pageWidth(), 297);
  const Bytes out = landscape.output();
  EXPECT_TRUE(qpdfCheckPasses(out));
  const auto info = runTool("pdfinfo " + shellQuote(writeTempFile(out, "l.pdf").string()));
  EXPECT_NE(info.output.find("841.89 x 595.28"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
}

// Gives every image the same label, for tests that do not look at names. The spans only refer to
// the caller's arrays, so pass named arrays that outlive the use of the list, not temporaries.
std::vector<NamedImage> named(std::initializer_list<std::span<const std::uint8_t>> images) {
  std::vector<NamedImage> out;
  for (const auto image : images) out.push_back({"image", image});
  return out;
}

// One flat colour encoded as the given type, half transparent on request. If the encoder returns
// nothing the result is empty, and the test using it fails later on.
Bytes encoded(int w, int h, const char* type, bool transparent = false) {
  raster::Surface s(w, h);
  cairo_t* cr = cairo_create(s.cairoSurface());
  cairo_set_source_rgba(cr, 0.2, 0.5, 0.8, transparent ? 0.5 : 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto e = raster::encodeSurface(s, type, 0.9);
  return e ? e->bytes : Bytes{};
}

TEST(CombineImagesToPdf, Geometry) {
  struct Case {
    double iw, ih, pw, ph, x, y, w, h;
  };
  // A margin of 10 mm on each side leaves 190 x 277 on a portrait page. A 4:3 image fills the
  // width, 142.5 high, and (297 - 142.5) / 2 = 77.25 centres it. On a landscape page the height of
  // 190 is the limit, giving 253.33 wide. The 100 x 100 case shows that small images are enlarged.
  const Case cases[] = {
      {4000, 3000, 210, 297, 10, 77.25, 190, 142.5},
      {4000, 3000, 297, 210, 21.8333, 10, 253.3333, 190},
      {100, 100, 210, 297, 10, 53.5, 190, 190},
      {190, 277, 210, 297, 10, 10, 190, 277},
  };
  for (const auto& c : cases) {
    const ImagePlacement p = fitImageOnPage(c.iw, c.ih, c.pw, c.ph);
    EXPECT_NEAR(p.x, c.x, 1e-3);
    EXPECT_NEAR(p.y, c.y, 1e-3);
    EXPECT_NEAR(p.width, c.w, 1e-3);
    EXPECT_NEAR(p.height, c.h, 1e-3);
  }
}

TEST(CombineImagesToPdf, EmbedsEachTypeAsRequired) {
  const Bytes jpeg = encoded(400, 300, "image/jpeg");
  const Bytes png = encoded(40, 30, "image/png", /*transparent=*/true);
  const Bytes webp = encoded(40, 30, "image/webp");
  const Bytes bmp = encoded(40, 30, "image/bmp");
  // Each image gets a page of its own, in list order, so index i of the placed images is entry i
  // of this list.
  const auto list = named({jpeg, png, webp, bmp});
  const Bytes pdf = combineImagesToPdf(list, PageOrientation::Portrait);
  EXPECT_TRUE(qpdfCheckPasses(pdf));
  EXPECT_EQ(pdfinfoPages(pdf), 4);
  const auto images = placedImages(pdf);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[0].filter, "/DCTDecode");
  EXPECT_NEAR(images[0].width, 190, 1e-4);
  EXPECT_NEAR(images[0].y, 77.25, 1e-4);
  EXPECT_EQ(images[1].filter, "/FlateDecode");
  // JPEG cannot carry alpha, so the half transparent PNG needs its transparency in a separate soft
  // mask.
  EXPECT_TRUE(images[1].hasSMask);
  // A flat WebP and BMP are stored losslessly; photos of those formats would be JPEG.
  EXPECT_EQ(images[2].filter, "/FlateDecode");
  EXPECT_EQ(images[3].filter, "/FlateDecode");

  // The JPEG goes in unchanged.
  const std::string text(pdf.begin(), pdf.end());
  QPDF q;
  q.processMemoryFile("t", text.data(), text.size());
  auto page = QPDFPageDocumentHelper(q).getAllPages().at(0);
  // The raw data is the stream as stored, before any decoding. Equality with the input therefore
  // proves that the JPEG was not encoded a second time, which would cost quality.
  auto raw = page.getImages().begin()->second.getRawStreamData();
  EXPECT_EQ(Bytes(raw->getBuffer(), raw->getBuffer() + raw->getSize()), jpeg);
}

TEST(CombineImagesToPdf, SpooledFileIsTheSamePdfAndCopiedImagesOutliveTheirBuffer) {
  const Bytes jpeg = encoded(400, 300, "image/jpeg");
  const Bytes png = encoded(40, 30, "image/png", /*transparent=*/true);
  const Bytes gif = encoded(40, 30, "image/gif");
  // The same JPEG stands first and last, so a repeated image is covered as well.
  const auto list = named({jpeg, png, gif, jpeg});
  const Bytes inMemory = combineImagesToPdf(list, PageOrientation::Landscape);
  const auto folder = writeTempFile({}, "unused").parent_path();
  const auto path = combineImagesToPdfFile(list, PageOrientation::Landscape, folder);
  EXPECT_EQ(path.parent_path(), folder);
  EXPECT_EQ(path.extension(), ".pdf");
  // The spooled and the in-memory route must give the same bytes once the identifier is set aside.
  EXPECT_EQ(withoutId(readFile(path)), withoutId(inMemory));
  std::filesystem::remove(path);

  // addImage copies what it needs: the caller may reuse its buffer before output().
  Bytes scratch = jpeg;
  ImagePdfWriter writer;
  writer.addImage(scratch, ImageDataType::Jpeg, 10, 10, 100, 75);
  // The buffer is overwritten and then emptied before output() runs. A writer that had kept only a
  // pointer would now store zeros or read past the end, and the comparison below would fail.
  std::fill(scratch.begin(), scratch.end(), 0);
  scratch = {};
  const Bytes out = writer.output();
  QPDF q;
  q.processMemoryFile("t", reinterpret_cast<const char*>(out.data()), out.size());
  auto raw =
      QPDFPageDocumentHelper(q).getAllPages().at(0).getImages().begin()->second.getRawStreamData();
  EXPECT_EQ(Bytes(raw->getBuffer(), raw->getBuffer() + raw->getSize()), jpeg);
}

// An 8-bit palette PNG of 2 x 1 pixels (indices 0, 1) with the given tRNS alphas.
Bytes palettePng(const Bytes& alphas) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one chunk: the data length, the type, the data and a checksum. The length counts the
  // data alone, whereas the checksum covers type and data, which is why those two are first joined
  // in body.
  auto chunk = [&](const char* type, Bytes data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(n >> shift));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const auto crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 3, 0, 0, 0});
  chunk("PLTE", {255, 0, 0, 0, 0, 255});
  // Without alphas the chunk is left out altogether, which is a different case from an opaque
  // entry. It has to stand between PLTE and IDAT, and it may list fewer alphas than there are
  // colours; the rest count as opaque.
  if (!alphas.empty()) chunk("tRNS", alphas);
  // The single row: a leading 0 for "no filter", then the two palette indices.
  const Bytes raw = {0, 0, 1};
  uLongf size = compressBound(raw.size());
  Bytes z(size);
  compress(z.data(), &size, raw.data(), raw.size());
  // compressBound gives only an upper limit, and compress then sets size to the real length.
  // Without this cut the unused tail would end up in the chunk.
  z.resize(size);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

TEST(CombineImagesToPdf, PaletteTransparency) {
  struct Case {
    Bytes alphas;
    bool softMask;
    std::string mask;
  };
  // A colour key hides palette entries completely, so it can stand in for exactly one transparent
  // entry, written as a range from that index to itself. Partial alpha, or more than one
  // transparent entry, takes a soft mask.
  const Case cases[] = {
      {{}, false, "null"},
      {{0}, false, "[ 0 0 ]"},  // one fully transparent entry: colour key
      {{255, 0}, false, "[ 1 1 ]"},
      {{128}, true, "null"},   // partial alpha: soft mask
      {{0, 0}, true, "null"},  // two transparent entries: soft mask
  };
  for (const auto& c : cases) {
    const Bytes png = palettePng(c.alphas);
    const auto list = named({png});
    const Bytes pdf = combineImagesToPdf(list, PageOrientation::Landscape);
    EXPECT_TRUE(qpdfCheckPasses(pdf));
    const auto images = placedImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].hasSMask, c.softMask) << c.alphas.size();
    EXPECT_EQ(images[0].mask, c.mask) << c.alphas.size();
    EXPECT_EQ(images[0].pixelWidth, 2);
    // Drawn: the transparent left pixel shows the white page, the right one is blue.
    const raster::Surface page = renderPageToRaster(PdfRenderer::open(pdf), 1, 1);
    // Cairo may still hold pending drawing, so the surface is flushed before its memory is read
    // directly.
    cairo_surface_flush(page.cairoSurface());
    const auto* data = cairo_image_surface_get_data(page.cairoSurface());
    const int stride = cairo_image_surface_get_stride(page.cairoSurface());
    auto at = [&](int x, int y) {
      // The stride is in bytes, so the row is found on the byte pointer before the cast to whole
      // pixels.
      return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
    };
    // The 2:1 image is centred and 277 mm wide on the 297 mm page, so its two pixels meet in the
    // middle. A quarter and three quarters of the width fall well inside the left and the right
    // one.
    const int y = page.height() / 2;
    const std::uint32_t left = at(page.width() / 4, y), right = at(page.width() * 3 / 4, y);
    // The right pixel uses index 1, which is opaque when fewer than two alphas are given. With
    // {255, 0} or {0, 0} it is hidden and the white page shows.
    const bool rightVisible = c.alphas.size() < 2 || c.alphas[1] == 255;
    EXPECT_EQ(right, rightVisible ? 0xFF0000FFu : 0xFFFFFFFFu) << c.alphas.size();
    // The left pixel is compared only where its colour is exact: white when index 0 is hidden, red
    // without any transparency. Alpha 128 blends with the page and is not checked.
    if (c.alphas.size() == 1 && c.alphas[0] == 0) {
      EXPECT_EQ(left, 0xFFFFFFFFu);
    }
    if (c.alphas.empty()) {
      EXPECT_EQ(left, 0xFFFF0000u);
    }
  }
}

// A JPEG stored 40 x 20 (left half red, right half blue) whose EXIF orientation 6 shows it
// turned a quarter clockwise: 20 x 40, red above blue.
Bytes rotatedJpeg() {
  raster::Surface s(40, 20);
  cairo_t* cr = cairo_create(s.cairoSurface());
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 20, 20);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 20, 0, 20, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  Bytes jpeg = raster::encodeSurface(s, "image/jpeg", 0.95)->bytes;
  // The length 34 counts itself and what follows but not the two marker bytes, so the array has 36
  // bytes. Change it along with the content.
  const Bytes app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0,    'M', 'M',
                      0,    42,   0, 0,  0,   8,   0,   1,   0x01, 0x12, 0,   3,
                      0,    0,    0, 1,  0,   6,   0,   0,   0,    0,    0,   0};
  // The segment has to follow the two bytes that open a JPEG, hence the offset of 2.
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

TEST(CombineImagesToPdf, ExifOrientedJpegStandsUprightUnchanged) {
  const Bytes jpeg = rotatedJpeg();
  const auto list = named({jpeg});
  const Bytes pdf = combineImagesToPdf(list, PageOrientation::Portrait);
  const auto images = placedImages(pdf);
  ASSERT_EQ(images.size(), 1u);
  // Position and size are not compared here: placedImages reads only a and d of the matrix, and a
  // quarter turn lies in b and c.
  EXPECT_EQ(images[0].pixelWidth, 40);  // the data as stored
  EXPECT_EQ(images[0].filter, "/DCTDecode");
  const raster::Surface page = renderPageToRaster(PdfRenderer::open(pdf), 1, 1);
  cairo_surface_flush(page.cairoSurface());
  const auto* data = cairo_image_surface_get_data(page.cairoSurface());
  const int stride = cairo_image_surface_get_stride(page.cairoSurface());
  auto at = [&](int x, int y) {
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
    return std::array<int, 3>{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
  };
  // The box is 138.5 x 277 mm, centred: drawn from about 28 to 813 pt down the page.
  const auto upper = at(page.width() / 2, 200), lower = at(page.width() / 2, 650);
  // The middle of the box is near 421 pt, so 200 lies in the red half and 650 in the blue one.
  // JPEG is lossy, so limits are used instead of exact colours.
  EXPECT_GT(upper[0], 200);
  EXPECT_LT(upper[2], 60);
  EXPECT_LT(lower[0], 60);
  EXPECT_GT(lower[2], 200);
  // The box starts (210 - 138.5) / 2 = 35.75 mm from the left, about 101 pt, so x = 20 is outside
  // it.
  EXPECT_EQ(at(20, 400), (std::array<int, 3>{255, 255, 255}));  // the margin stays white
}

TEST(CombineImagesToPdf, CmykJpegAndAnimatedGifLookRight) {
  // Made by the ImageMagick command: a red CMYK JPEG (Adobe, inverted) and a GIF whose
  // first frame is red and second blue.
  const auto dir = writeTempFile({}, "x").parent_path();
  // Asserted rather than expected: without these files the rest of the test has nothing to read.
  ASSERT_EQ(
      runTool("convert -size 20x20 xc:red -colorspace CMYK " + shellQuote((dir / "c.jpg").string()))
          .status,
      0);
  ASSERT_EQ(
      runTool("convert -size 20x20 xc:red xc:blue " + shellQuote((dir / "a.gif").string())).status,
      0);
  for (const char* name : {"c.jpg", "a.gif"}) {
    const Bytes data = readFile(dir / name);
    const auto list = named({data});
    const Bytes pdf = combineImagesToPdf(list, PageOrientation::Portrait);
    EXPECT_TRUE(qpdfCheckPasses(pdf)) << name;
    const auto images = placedImages(pdf);
    // One image, and so one page, for the animated GIF as well: its second frame is dropped.
    ASSERT_EQ(images.size(), 1u) << name;
    // The CMYK JPEG as it is; the GIF's flat red frame losslessly.
    EXPECT_EQ(images[0].filter, name == std::string("c.jpg") ? "/DCTDecode" : "/FlateDecode")
        << name;
    const raster::Surface page = renderPageToRaster(PdfRenderer::open(pdf), 1, 0.5);
    cairo_surface_flush(page.cairoSurface());
    const auto* px = cairo_image_surface_get_data(page.cairoSurface());
    const int stride = cairo_image_surface_get_stride(page.cairoSurface());
    const std::uint32_t p =
        reinterpret_cast<const std::uint32_t*>(px + (page.height() / 2) * stride)[page.width() / 2];
    // Each limit rules out one mistake. Inverted CMYK would turn the red into cyan, with low red
    // and high green and blue, and the GIF's second frame would be blue.
    EXPECT_GT(int(p >> 16 & 255), 200) << name;  // red
    EXPECT_LT(int(p & 255), 80) << name;         // not blue, not inverted
    EXPECT_LT(int(p >> 8 & 255), 80) << name;
  }
}

TEST(CombineImagesToPdf, UndecodableDataFailsTheRunNamingTheFile) {
  const Bytes jpeg = encoded(10, 10, "image/jpeg");
  const Bytes junk = {1, 2, 3, 4, 5};
  // The good image comes first, so the run has work done when it fails. The message must carry the
  // label of the bad entry, and no PDF with the remaining images is returned.
  const std::vector<NamedImage> list{{"first.jpg", jpeg}, {"holiday.heic", junk}};
  try {
    combineImagesToPdf(list, PageOrientation::Portrait);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "Could not read holiday.heic: the file is not an image in a format that can be "
                 "read");
  }
}

}  // namespace
}  // namespace tarnwick::pdf
