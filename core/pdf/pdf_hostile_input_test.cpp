// Crafted and damaged inputs through every PDF operation: each ends in a one-line error
// about the file or in a valid output, quickly and without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/analyze_pdf.h"
#include "core/pdf/compress_keep_text.h"
#include "core/pdf/compress_pdf.h"
#include "core/pdf/image_pdf_writer.h"
#include "core/pdf/keep_text_estimate.h"
#include "core/pdf/keep_text_image_placements.h"
#include "core/pdf/merge_pdfs.h"
#include "core/pdf/page_operations.h"
#include "core/pdf/pdf_image_data.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_object_model_members.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/render_budget.h"
#include "core/pdf/pdf_to_images.h"
#include "core/pdf/split_pdf.h"
#include "core/raster/encode.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string stream(const std::string& dict, const std::string& data) {
  return pdfStream(dict, data);
}

// One page (object 3) with the given content and resources.
Bytes onePage(const std::string& content, const std::string& resources,
              std::vector<std::string> more = {}) {
  // Objects 1 to 4 are catalogue, page list, page and content, so the first entry of `more`
  // becomes object 5. The callers write their "5 0 R" references on that assumption; an object
  // added here would shift them all.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
          " /Contents 4 0 R >>",
      stream("", content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return rawPdf(objects);
}

// A grey 8-bit image with grain, stored unfiltered (a JPEG of it is far smaller).
std::string greyImage(int side) {
  std::string samples(std::size_t(side) * side, '\0');
  // A fixed seed makes the grain, and with it every size and result that depends on it, the same
  // on each run.
  unsigned seed = 11;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    // A slow ramp from left to right plus 0 to 8 of noise. With a side of 400 the values run from
    // 96 to at most 96 + 49 + 8 = 153, so no sample wraps around a byte.
    samples[i] = static_cast<char>(96 + (i % side) / 8 + (seed >> 16) % 9);
  }
  return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                    std::to_string(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                samples);
}

// Forms 5..14: each paints the next ten times, the last a square: 10^10 paintings. With
// `image` the last also paints a 400 x 400 image (object 15), and with `cycle` it paints the
// first form again.
Bytes fanOutForms(bool ownResources, const std::string& pageContent = "/F0 Do", bool image = false,
                  bool cycle = false) {
  std::vector<std::string> forms;
  std::string all = "<< /XObject << ";
  // Form k is object 5 + k, so /F0 is object 5 and /F9 is object 14. `all` names every form, which
  // lets forms without a dictionary of their own find their children through the page.
  for (int k = 0; k < 10; ++k)
    all += "/F" + std::to_string(k) + " " + std::to_string(5 + k) + " 0 R ";
  if (image) all += "/Im 15 0 R ";
  all += ">> >>";
  for (int k = 0; k < 10; ++k) {
    std::string content, resources;
    // The last form ends the chain. Its resources list the image and the first form only when the
    // content uses them.
    if (k == 9) {
      content = "0 0 1 1 re f";
      if (image) content += " /Im Do";
      if (cycle) content += " /F0 Do";
      resources = std::string("/Resources << /XObject << ") + (image ? "/Im 15 0 R " : "") +
                  (cycle ? "/F0 5 0 R " : "") + ">> >>";
    } else {
      // Form k calls only form k + 1, which is object 6 + k: /F0 (object 5) paints /F1 (object 6)
      // ten times. The file stays small while the work grows tenfold with each level.
      for (int i = 0; i < 10; ++i) content += "/F" + std::to_string(k + 1) + " Do\n";
      resources = "/Resources << /XObject << /F" + std::to_string(k + 1) + " " +
                  std::to_string(6 + k) + " 0 R >> >>";
    }
    forms.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] " +
                               (ownResources ? resources : std::string()),
                           content));
  }
  // Has to be appended after the ten forms: 4 page objects + 10 forms put it at number 15, the
  // number written in the resources above.
  if (image) forms.push_back(greyImage(400));
  // With `ownResources` the page names just /F0 and each form carries its own dictionary. Without
  // it the forms have none, and the page's dictionary serves every level.
  return onePage(pageContent, ownResources ? "<< /XObject << /F0 5 0 R >> >>" : all, forms);
}

// Cells ten points wide every hundredth of a point: four million overlapping cells, each
// drawn on its own. With a cell as large as its step the pattern is drawn once and repeated.
Bytes tilingPattern(const std::string& box, const std::string& step) {
  // Box and step arrive as text and go into the file unchanged, so a value such as 0.001 keeps the
  // exact form the test gives it. The page fills its whole 200 x 200 area with the pattern, which
  // is object 5.
  return onePage("/Pattern cs /P1 scn 0 0 200 200 re f", "<< /Pattern << /P1 5 0 R >> >>",
                 {stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + box + " " + box +
                             "] /XStep " + step + " /YStep " + step + " /Resources << >>",
                         "0 0 0.0005 0.0005 re f")});
}

// A chain of page list nodes with one child each. The nodes are objects 2 to depth + 1 and the
// single page is object depth + 2: for a depth of 200, nodes 2 to 201 and page 202. /Count is 1 at
// each level, so the tree is consistent and only its depth is unusual.
Bytes deepPageTree(int depth) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int i = 0; i < depth; ++i) {
    const int self = 2 + i;
    // The root node has no parent; each later node names the one just before it.
    const std::string parent = i ? " /Parent " + std::to_string(self - 1) + " 0 R" : "";
    objects.push_back("<< /Type /Pages /Kids [" + std::to_string(self + 1) + " 0 R] /Count 1" +
                      parent + " >>");
  }
  objects.push_back("<< /Type /Page /Parent " + std::to_string(depth + 1) +
                    " 0 R /MediaBox [0 0 100 100] >>");
  return rawPdf(objects);
}

// The only child is a string object where a page dictionary belongs. The table and trailer are
// well formed, so the failure comes from the page list and not from opening the file.
Bytes unreadablePageTree() {
  return rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "(not a page)"});
}

// A JPEG header only: SOI, optional APP1, a baseline frame header of the given size.
Bytes jpegHeader(int width, int height, const Bytes& app1 = {}) {
  Bytes b = {0xFF, 0xD8};
  if (!app1.empty()) {
    // A segment length counts its own two bytes but not the marker, hence the + 2. It is stored in
    // 16 bits, so `app1` has to stay below 65,534 bytes.
    const std::size_t length = app1.size() + 2;
    b.insert(b.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
    b.insert(b.end(), app1.begin(), app1.end());
  }
  // The frame length is 17: 2 for itself, 1 for the precision, 2 + 2 for the size, 1 for the
  // component count and 3 x 3 for the components. Height comes before width, both with the high
  // byte first.
  b.insert(b.end(), {0xFF, 0xC0, 0, 17, 8, std::uint8_t(height >> 8), std::uint8_t(height),
                     std::uint8_t(width >> 8), std::uint8_t(width), 3});
  for (std::uint8_t c = 1; c <= 3; ++c) b.insert(b.end(), {c, 0x11, 0});
  // The end marker follows at once, without scan data. The size can be read from this file, but
  // there are no pixels to decode.
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// An EXIF block in big-endian order ("MM", then 42) whose directory offset is the given value. The
// offset counts from the first "M", six bytes into the block.
Bytes exifWithIfdOffset(std::uint32_t offset) {
  Bytes b = {'E',
             'x',
             'i',
             'f',
             0,
             0,
             'M',
             'M',
             0,
             42,
             std::uint8_t(offset >> 24),
             std::uint8_t(offset >> 16),
             std::uint8_t(offset >> 8),
             std::uint8_t(offset)};
  // The zeros bring the part that starts at "MM" to 8 + 16 = 24 bytes, so an offset of 24 or more
  // points past the end.
  b.resize(b.size() + 16, 0);
  return b;
}

// The dictionary declares 10 x 10 pixels while the JPEG inside declares 8000 x 8000. A check of
// the dictionary alone would let the large image through to the decoder.
Bytes dctSizeMismatch() {
  const Bytes jpeg = jpegHeader(8000, 8000);
  return onePage("q 100 0 0 100 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                 {stream("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace "
                         "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                         std::string(jpeg.begin(), jpeg.end()))});
}

// `size` bytes of `fill` then `tail`, deflated piece by piece (never held whole).
std::string deflatedRun(std::size_t size, char fill, const std::string& tail = "") {
  // The zeroed struct matters: null allocator fields make zlib use its default ones.
  z_stream z{};
  deflateInit(&z, 9);
  // One mebibyte, fed again and again, stands in for the whole run, so memory use does not grow
  // with `size`.
  const std::string piece(1 << 20, fill);
  std::string packed;
  char out[1 << 16];
  auto feed = [&](const std::string& data, std::size_t length, int flush) {
    // zlib declares its input pointer without const but does not write through it, so the cast
    // leaves `data` unchanged.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(length);
    // A full output buffer means that deflate may hold more, so it is called again. Space left
    // over shows that this input is used up; stopping sooner would lose data.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::size_t left = size; left > 0;) {
    // The last piece may be shorter: 2.5 MiB is fed as 1, 1 and 0.5.
    const std::size_t n = std::min(left, piece.size());
    feed(piece, n, Z_NO_FLUSH);
    left -= n;
  }
  // This call has to be made even for an empty tail, because Z_FINISH writes the end of the
  // deflate stream.
  feed(tail, tail.size(), Z_FINISH);
  deflateEnd(&z);
  return packed;
}

// The run is made of spaces, which content syntax skips, so after decoding only `tail` has any
// effect. As in onePage, `more` starts at object 5.
Bytes flateBomb(std::size_t decodedSize, std::vector<std::string> more = {},
                const std::string& resources = "<< >>", const std::string& tail = "0 0 1 1 re f") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
          " /Contents 4 0 R >>",
      stream("/Filter /FlateDecode", deflatedRun(decodedSize, ' ', tail))};
  objects.insert(objects.end(), more.begin(), more.end());
  return rawPdf(objects);
}

// The raw (still encoded) data of each stream whose dictionary holds `key`.
std::vector<std::string> rawStreamsWith(const Bytes& pdf, const std::string& key) {
  QPDF q;
  q.setSuppressWarnings(true);
  // QPDF reads from the caller's buffer without copying it, so `pdf` has to outlive `q`. The
  // results are copied into strings before either goes away.
  q.processMemoryFile("out", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<std::string> found;
  for (QPDFObjectHandle& o : q.getAllObjects()) {
    if (!o.isStream() || !o.getDict().hasKey(key)) continue;
    // Raw data is taken before any filter is undone. This allows a byte-for-byte comparison and
    // keeps a stream that inflates to many megabytes small here.
    auto raw = o.getRawStreamData();
    found.emplace_back(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  }
  return found;
}

// Gives the width of the first image found, or 0 when there is none, so a comparison with a real
// width also fails if the image was lost.
long long imageWidth(const Bytes& pdf) {
  QPDF q;
  q.processMemoryFile("out", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  for (QPDFObjectHandle& o : q.getAllObjects())
    if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
      return o.getDict().getKey("/Width").getIntValue();
  return 0;
}

// One line, a sentence about the file: no parser jargon, offsets or object numbers.
void expectPlainText(const std::string& text, const std::string& label) {
  // An empty text meets these checks, so a caller that accepts success as well as failure can pass
  // the result of failureOf directly.
  EXPECT_EQ(text.find('\n'), std::string::npos) << label << ": " << text;
  for (const char* jargon : {"xref", " 0 R", "object ", "offset", "qpdf", "poppler", "trailer",
                             "QPDF", "stream", "/tmp/"})
    EXPECT_EQ(text.find(jargon), std::string::npos) << label << ": " << text;
}

// `part` must not be empty: an empty string is found in every text, and a call that succeeded
// would then pass. With a real part, success gives "" and the first check fails.
void expectFailure(const std::function<void()>& call, const std::string& part,
                   const std::string& label) {
  const std::string text = failureOf(call);
  EXPECT_NE(text.find(part), std::string::npos) << label << ": \"" << text << "\"";
  expectPlainText(text, label);
}

PdfToImagesOptions pngOptions() {
  PdfToImagesOptions o;
  o.format = "png";
  o.scale = 1;
  return o;
}

TEST(HostilePdf, ContentThatFansOutIsRefusedBeforeDrawing) {
  const Bytes pdf = fanOutForms(true);
  // Opening sits inside the call as well, so the test accepts a refusal at either step.
  expectFailure([&] { renderPageToRaster(PdfRenderer::open(pdf), 1, 1); }, "too complex", "render");
  expectFailure([&] { pdfToImages(pdf, "fan.pdf", pngOptions()); }, "too complex", "pdf-to-images");
  expectFailure([&] { compressPdf(pdf, CompressionStrategy::Aggressive, 50); }, "too complex",
                "compress");
  // The analysis walks each form once and still counts what drawing would execute.
  PdfObjectModel model = PdfObjectModel::load(pdf);
  ContentWalker walker(model);
  // The walker is asked directly, so the count can be compared with the exact number and not
  // merely with a limit.
  const PageWork work = walker.page(0);
  long long executed = 2;  // the square: re, f
  // Each level adds its ten Do operators to ten runs of the level below: 2, then 30, then 310.
  // After nine rounds this is 3,111,111,110, too large for a signed 32-bit int, hence long long.
  // The page's own Do makes it 3,111,111,111.
  for (int k = 8; k >= 0; --k) executed = 10 + 10 * executed;
  EXPECT_EQ(work.operators, 1 + executed);
  EXPECT_EQ(analyzePdf(pdf, "fan.pdf").recommendation, "keep-text");
}

// Pages are measured on several readings at once, and a reading is made afresh after
// kPagesPerReading pages: a page past that, drawn on one of several threads, is refused alike.
TEST(HostilePdf, ALatePageIsRefusedOnEveryThreadCount) {
  const Bytes plain = makeLetterPdf(kPagesPerReading + 40);
  const Bytes fan = fanOutForms(true);
  const std::vector<std::span<const std::uint8_t>> sources{plain, fan};
  const Bytes pdf = mergePdfs(sources);
  const std::string page = std::to_string(kPagesPerReading + 41);
  for (int threads : {1, 4}) {
    PdfToImagesOptions options = pngOptions();
    options.threads = threads;
    const std::string text = failureOf([&] { pdfToImages(pdf, "late.pdf", options); });
    EXPECT_EQ(text.rfind("Failed to render page " + page + ": ", 0), 0u) << threads << ": " << text;
    EXPECT_NE(text.find("too complex"), std::string::npos) << threads << ": " << text;
  }
}

TEST(HostilePdf, FormsInheritingThePagesResourcesAreAlsoWalkedOnce) {
  const Bytes pdf = fanOutForms(false);
  expectFailure([&] { renderPageToRaster(PdfRenderer::open(pdf), 1, 1); }, "too complex", "render");
  EXPECT_EQ(analyzePdf(pdf, "fan.pdf").recommendation, "keep-text");
}

TEST(HostilePdf, ContentBeyondTheParsingBudgetIsRefused) {
  std::string content;
  // Each line holds two operators, re and f, so the page has 40,000 against the limit of 10,000
  // set below.
  for (int i = 0; i < 20'000; ++i) content += "0 0 1 1 re f\n";
  const Bytes pdf = onePage(content, "<< >>");
  PdfObjectModel model = PdfObjectModel::load(pdf);
  ContentLimits limits;
  limits.maxParsedOperators = 10'000;
  ContentWalker walker(model, limits);
  expectFailure([&] { walker.page(0); }, "too complex", "walk");
  RenderLimits render;
  render.maxParsedOperators = 10'000;
  expectFailure([&] { renderPageToRaster(PdfRenderer::open(pdf, render), 1, 1); }, "too complex",
                "render");
  // The analysis never fails: the page is left out.
  EXPECT_NO_THROW(analyzePdf(pdf, "busy.pdf", {}, limits));
  // The same page draws under the default limits, which shows that the lowered limit caused the
  // refusals above and not the content.
  EXPECT_NO_THROW(renderPageToRaster(PdfRenderer::open(pdf), 1, 1));
}

TEST(HostilePdf, TinyStepTilingPatternIsRefusedBeforeDrawing) {
  const Bytes pdf = tilingPattern("10", "0.01");
  expectFailure([&] { renderPageToRaster(PdfRenderer::open(pdf), 1, 1); }, "fill pattern",
                "render");
  expectFailure([&] { pdfToImages(pdf, "pattern.pdf", pngOptions()); }, "fill pattern",
                "pdf-to-images");
  // The step is tiny here too, but the cell is no larger than the step, so a small step alone must
  // not cause a refusal.
  EXPECT_NO_THROW(renderPageToRaster(PdfRenderer::open(tilingPattern("0.001", "0.001")), 1, 1));
  // These cells overlap, but a step of 1 on a 200 point page needs only about 200 x 200 = 40,000
  // of them, which is still accepted.
  EXPECT_NO_THROW(renderPageToRaster(PdfRenderer::open(tilingPattern("2", "1")), 1, 1));
}

TEST(HostilePdf, ImagesBeyondThePixelLimitsAreRefused) {
  expectFailure([&] { renderPageToRaster(PdfRenderer::open(dctSizeMismatch()), 1, 1); },
                "images is damaged", "DCT size mismatch");
  // The stream is empty, so the refusal has to come from the declared size, 1.6 billion pixels,
  // and not from a look at the data.
  const Bytes huge = onePage("/Im1 Do", "<< /XObject << /Im1 5 0 R >> >>",
                             {stream("/Type /XObject /Subtype /Image /Width 40000 /Height 40000 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                     "")});
  expectFailure([&] { renderPageToRaster(PdfRenderer::open(huge), 1, 1); }, "too large",
                "declared image");
  // images-to-pdf: a 30000 x 30000 JPEG header.
  expectFailure([&] { jpegImageData(jpegHeader(30000, 30000)); }, "too large", "JPEG data");
  expectFailure(
      [&] {
        ImagePdfWriter writer;
        writer.addImage(jpegHeader(30000, 30000), ImageDataType::Jpeg, 0, 0, 10, 10);
      },
      "too large", "writer");
  // The counterpart that must pass: a very wide image of 32767 x 8000, about 262 million pixels
  // against the 900 million refused above.
  EXPECT_NO_THROW(jpegImageData(jpegHeader(32767, 8000)));
}

TEST(HostilePdf, ExifOffsetsNearFourGibibytesDoNotWrap) {
  // In 32-bit arithmetic 0xFFFFFFFE + 2 and 0xFFFFFFF4 + 12 both come to 0, which would look like
  // a place inside the block. 0x80000000 turns negative as a signed number, and 30 lies just past
  // the 24 bytes available.
  for (std::uint32_t offset : {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFF4u, 0x80000000u, 30u}) {
    const PdfImageData img = jpegImageData(jpegHeader(4, 4, exifWithIfdOffset(offset)));
    // Orientation 1 means upright, the value to fall back on when the tag cannot be read.
    EXPECT_EQ(img.orientation, 1) << offset;
  }
}

TEST(HostilePdf, DeepPageTreeIsRefusedByEveryOperation) {
  const Bytes pdf = deepPageTree(20000);
  const std::string part = "nested more than 256 levels";
  expectFailure([&] { PdfObjectModel::load(pdf); }, part, "load");
  expectFailure([&] { splitPdfToZip(pdf, "deep.pdf"); }, part, "split");
  const Bytes good = makeLetterPdf(1);
  // The damaged file stands second so that the message has to name the right source; the numbering
  // in it starts at 1.
  const std::span<const std::uint8_t> both[] = {good, pdf};
  expectFailure([&] { mergePdfs(both); }, "PDF 2 could not be read: its page list is nested",
                "merge");
  // The document is not encrypted, yet the expected message is about the page tree and not about
  // the password.
  expectFailure([&] { unlockPdf(pdf, "x"); }, part, "unlock");
  expectFailure([&] { pdfPageCount(pdf); }, part, "page count");
  expectFailure([&] { pdfToImages(pdf, "deep.pdf", pngOptions()); }, part, "pdf-to-images");
  expectFailure([&] { compressPdf(pdf, CompressionStrategy::Standard, 50); }, part, "compress");
  // The analysis answers with a recommendation where the other operations fail.
  EXPECT_EQ(analyzePdf(pdf, "deep.pdf").recommendation, "hybrid");
  // A tree within the bound still works.
  EXPECT_EQ(PdfObjectModel::load(deepPageTree(200)).pageCount(), 1);
}

TEST(HostilePdf, UnreadablePageTreeFailsSplitAndMerge) {
  const Bytes bad = unreadablePageTree();
  expectFailure([&] { splitPdfToZip(bad, "bad.pdf"); }, "its page list is damaged", "split");
  expectFailure([&] { splitPdf(bad); }, "its page list is damaged", "split list");
  const Bytes good = makeLetterPdf(2);
  const std::span<const std::uint8_t> sources[] = {good, bad};
  expectFailure([&] { mergePdfs(sources); }, "PDF 2 could not be read: its page list is damaged",
                "merge");
  // Not a PDF at all, unlike `bad`, which opens but has no usable page. Both have to be reported
  // against the second source.
  const Bytes text = bytesOf("hello");
  const std::span<const std::uint8_t> withText[] = {good, text};
  expectFailure([&] { mergePdfs(withText); }, "PDF 2 could not be read", "merge of text");
}

TEST(HostilePdf, PasswordWithNulIsRefused) {
  const Bytes locked = encryptPdf(makeLetterPdf(1), "ab", "owner", "aes-256");
  // The explicit length keeps the bytes after the NUL. The text before it, "ab", is the real
  // password, so code that cut the string at the NUL would unlock the file with a password that
  // was not the one given.
  expectFailure([&] { unlockPdf(locked, std::string("ab\0cd", 5)); }, "NUL", "unlock");
  EXPECT_NO_THROW(unlockPdf(locked, "ab"));
}

TEST(HostilePdf, DecodedContentIsCapped) {
  // Four mebibytes of spaces pack into a few kilobytes, so the file's size gives no hint of what
  // it decodes to. Both limits below are set to one mebibyte.
  const Bytes pdf = flateBomb(4 * 1024 * 1024);
  PdfObjectModel model = PdfObjectModel::load(pdf);
  ContentLimits limits;
  limits.maxStreamBytes = 1024 * 1024;
  ContentWalker walker(model, limits);
  expectFailure([&] { walker.page(0); }, "too large to process", "walk");
  EXPECT_EQ(analyzePdf(pdf, "bomb.pdf", {}, limits).recommendation, "keep-text");
  RenderLimits render;
  render.maxStreamBytes = 1024 * 1024;
  expectFailure([&] { renderPageToRaster(PdfRenderer::open(pdf, render), 1, 1); },
                "too large to process", "render");
}

// The keep-text strategy and its estimate read the document through the same guards.
TEST(HostilePdf, KeepTextWalksEachFormOnce) {
  for (bool own : {true, false}) {
    // The image is drawn 10^10 times, each time one inch wide: 150 pixels at Medium.
    const Bytes pdf = fanOutForms(own, "q 72 0 0 72 0 0 cm /F0 Do Q", true);
    const Bytes out = compressKeepText(pdf, 50);
    EXPECT_TRUE(testing::qpdfCheckPasses(out)) << own;
    EXPECT_EQ(imageWidth(out), 150) << own;
    EXPECT_GT(estimateKeepText(pdf).percent[1], 0) << own;
  }
}

TEST(HostilePdf, KeepTextPlacementsStopAtTheirBudget) {
  // A cycle keeps the forms' results from being remembered, so only the budget ends the walk.
  const Bytes pdf = fanOutForms(true, "q 72 0 0 72 0 0 cm /F0 Do Q", true, true);
  // The model owns the QPDF object that the calls below borrow by reference, so it has to stay
  // alive until the last of them.
  PdfObjectModel model = PdfObjectModel::load(pdf);
  ContentLimits limits;
  limits.maxParsedOperators = 100'000;
  // Running out of budget gives no result at all. A partial one could miss the largest placement
  // of an image and make it look smaller than it is shown.
  EXPECT_FALSE(largestImagePlacements(*model.members().qpdf, limits));
  // Raised far above the earlier value so that the stream size cap is what ends this walk.
  limits.maxParsedOperators = 1'000'000'000;
  limits.maxStreamBytes = 4;  // every content stream is larger
  EXPECT_FALSE(largestImagePlacements(*model.members().qpdf, limits));
  // Within the default budget a document walks completely, as the fan-out without a cycle.
  const auto known = largestImagePlacements(
      *PdfObjectModel::load(fanOutForms(true, "q 72 0 0 72 0 0 cm /F0 Do Q", true)).members().qpdf);
  // Has to be an ASSERT, since the lines after it dereference the result.
  ASSERT_TRUE(known);
  // One entry for each image and not for each drawing: the many paintings of object 15 leave a
  // single record.
  ASSERT_EQ(known->size(), 1u);
  EXPECT_DOUBLE_EQ(known->begin()->second.widthPt, 72);
}

TEST(HostilePdf, KeepTextPlacementInsideAFormIsNeverSmallerThanShown) {
  // Drawn 72 x 144 pt: the form stretches x by 144 then the page halves it, and y by 72
  // then the page doubles it.
  const Bytes pdf =
      onePage("q 0.5 0 0 2 10 10 cm /Fm Do Q", "<< /XObject << /Fm 5 0 R >> >>",
              {stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [144 0 0 72 0 0] "
                      "/Resources << /XObject << /Im 6 0 R >> >>",
                      "/Im Do"),
               greyImage(8)});
  PdfObjectModel model = PdfObjectModel::load(pdf);
  const auto placements = largestImagePlacements(*model.members().qpdf);
  ASSERT_TRUE(placements);
  ASSERT_EQ(placements->size(), 1u);
  // Too small a size would cost visible detail, while too large a one only saves less. The lower
  // bounds are therefore the exact sizes, and the upper bound leaves room for a simpler estimate:
  // the form's longest side times the page's largest stretch, 144 x 2 = 288.
  EXPECT_GE(placements->begin()->second.widthPt, 72);
  EXPECT_GE(placements->begin()->second.heightPt, 144);
  EXPECT_LE(placements->begin()->second.widthPt, 288);
  EXPECT_LE(placements->begin()->second.heightPt, 288);
}

TEST(HostilePdf, KeepTextRefusesWhatTheModelRefuses) {
  const Bytes deep = deepPageTree(20000);
  const Bytes locked = encryptPdf(makeLetterPdf(1), "ab", "owner", "aes-256");
  const Bytes junk = bytesOf("%PDF-1.7\nhello");
  // The cases hold a reference to the bytes and do not copy them, so the three documents above
  // have to be named variables that outlive the loop.
  const struct {
    const Bytes& pdf;
    std::string part;
  } cases[] = {{deep, "The PDF could not be read: its page list is nested more than 256 levels"},
               {locked, "The PDF is protected by a password"},
               {junk, "The file is damaged or is not a PDF"}};
  for (const auto& c : cases) {
    // Compression puts its own prefix before the reason, while the estimate is checked for the
    // reason alone. The shared `part` keeps both tied to the same wording.
    expectFailure([&] { compressKeepText(c.pdf, 50); }, "Keep text compression failed: " + c.part,
                  c.part);
    expectFailure([&] { estimateKeepText(c.pdf); }, c.part, "estimate: " + c.part);
  }
  // Encrypted without a user password: read as the other strategies read it.
  const Bytes open = encryptPdf(makeLetterPdf(1), "", "owner", "aes-256");
  EXPECT_TRUE(testing::qpdfCheckPasses(compressKeepText(open, 50)));
}

TEST(HostilePdf, KeepTextLeavesStreamsThatDecodeBeyondTheirCapsAsTheyAre) {
  // A page content past the 64 MB cap, and a 10 x 10 image whose data inflates as far.
  const std::size_t huge = 80u << 20;
  const Bytes pdf = flateBomb(
      huge,
      {stream("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
              "/BitsPerComponent 8 /Filter /FlateDecode",
              deflatedRun(huge, '\x80'))},
      "<< /XObject << /Im 5 0 R >> >>", "q 100 0 0 100 0 0 cm /Im Do Q");
  const Bytes out = compressKeepText(pdf, 90);
  // Not inflated: the same streams, in a structure of about the same size.
  EXPECT_LE(out.size(), pdf.size() + 1024);
  // Both streams are written as they came.
  const auto written = rawStreamsWith(out, "/Filter");
  const auto given = rawStreamsWith(pdf, "/Filter");
  // Guards the loop below: with no streams found it would run zero times and prove nothing.
  ASSERT_EQ(given.size(), 2u);
  for (const std::string& data : given)
    EXPECT_NE(std::find(written.begin(), written.end(), data), written.end());
  EXPECT_NO_THROW(estimateKeepText(pdf));
}

// Truncated and partly zeroed copies of a good file: an error text or a valid result.
TEST(HostilePdf, DamagedCopiesEndInAnswers) {
  const Bytes good = makePdf({TestPage{}, TestPage{300, 300, 90}, TestPage{}});
  std::vector<std::pair<std::string, Bytes>> cases;
  for (int k = 1; k < 10; ++k)
    cases.emplace_back("cut at " + std::to_string(k) + "/10",
                       Bytes(good.begin(), good.begin() + good.size() * k / 10));
  for (int k = 0; k < 10; ++k) {
    Bytes zeroed = good;
    const std::size_t at = zeroed.size() * k / 10;
    // The bound on the file size matters if fewer than 48 bytes remain after the starting point.
    for (std::size_t i = at; i < std::min(zeroed.size(), at + 48); ++i) zeroed[i] = 0;
    cases.emplace_back("zeroed at " + std::to_string(k) + "/10", zeroed);
  }
  cases.emplace_back("empty", Bytes{});
  for (const auto& [label, pdf] : cases) {
    const std::function<void()> calls[] = {
        [&] { splitPdfToZip(pdf, "x.pdf"); },
        [&] {
          // A good source comes first, so the merge meets the damaged one with work already begun.
          const std::span<const std::uint8_t> s[] = {good, pdf};
          mergePdfs(s);
        },
        [&] { unlockPdf(pdf, "x"); },
        [&] { pdfToImages(pdf, "x.pdf", pngOptions()); },
        [&] { compressPdf(pdf, CompressionStrategy::Standard, 10); },
    };
    // Success gives an empty text and passes, so only the wording of a failure is judged here.
    for (const auto& call : calls) expectPlainText(failureOf(call), label);
    // Called without failureOf on purpose of the check: an exception from the analysis would fail
    // the test, as it has to answer for any of these inputs.
    analyzePdf(pdf, "x.pdf");
  }
}

// Damaged images on their way into a PDF: a clear refusal or a page.
TEST(HostilePdf, DamagedImagesForAPdfEndInAnswers) {
  raster::Surface surface(40, 30);
  const Bytes png = raster::encodeSurface(surface, "image/png", 1)->bytes;
  Bytes bombPng = png;  // IHDR declaring 30000 x 30000 (checksum fixed)
  for (int at : {16, 20}) {
    bombPng[at] = 0, bombPng[at + 1] = 0, bombPng[at + 2] = 0x75, bombPng[at + 3] = 0x30;
  }
  const auto crc = crc32(0, bombPng.data() + 12, 17);
  for (int i = 0; i < 4; ++i) bombPng[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
  Bytes flipped = png;
  flipped[png.size() / 2] ^= 0x40;
  struct Case {
    std::string label;
    Bytes data;
    std::string part;  // "" for a valid page
  };
  const std::vector<Case> cases = {
      {"good PNG", png, ""},
      {"PNG declaring 30000 x 30000", bombPng, "too large: 30000"},
      {"truncated PNG", Bytes(png.begin(), png.begin() + png.size() / 2), "damaged"},
      {"bit-flipped PNG", flipped, "damaged"},
      {"JPEG header of 30000 x 30000", jpegHeader(30000, 30000), "too large: 30000"},
      {"JPEG without a frame", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "damaged"},
      {"JPEG with a wrapped EXIF offset", jpegHeader(8, 8, exifWithIfdOffset(0xFFFFFFFE)), ""},
      {"zero bytes", Bytes(64, 0), "not an image in a format that can be read"},
  };
  for (const auto& c : cases) {
    const std::string text = failureOf([&] {
      ImagePdfWriter writer;
      writer.addImage(c.data, ImageDataType::Auto, 10, 10, 50, 50);
      writer.output();
    });
    if (c.part.empty()) {
      EXPECT_EQ(text, "") << c.label;
    } else {
      EXPECT_NE(text.find(c.part), std::string::npos) << c.label << ": " << text;
      expectPlainText(text, c.label);
    }
  }
}

std::string repeated(const std::string& s, int times) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

std::string refs(const std::string& ref, int times) { return repeated(ref + " ", times); }

// Each use is counted: the repeats below are cheap to store and to walk once, but the
// renderer (or the parser joining /Contents) would do them all.
TEST(HostilePdf, EveryUseCountsAgainstThePageBudget) {
  const std::string image1 = flateStream(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string(1, '\x80'));
  const std::string image2048 = flateStream(
      "/Type /XObject /Subtype /Image /Width 2048 /Height 2048 /ColorSpace "
      "/DeviceGray /BitsPerComponent 8",
      std::string(2048 * 2048, '\x80'));
  // Form 6 draws form 5 a hundred times; the page draws form 6 thirty times. Form 5 is
  // 100 KB of comment and one fill: few operators, much parsing at every drawing.
  const std::string comment = "%" + std::string(100 * 1024, 'x') + "\n0 0 1 1 re f";
  const std::string form5 = pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", comment);
  const std::string form6 = pdfStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /B 5 0 R >> >>",
      repeated("/B Do ", 100));
  const std::string megabyte = repeated("0 0 1 1 re f\n", (1 << 20) / 13);
  const struct {
    const char* label;
    Bytes pdf;
    const char* refusal;  // empty: drawn
  } cases[] = {
      {"a stream listed 100 times in /Contents",
       rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" +
                   refs("4 0 R", 100) + "] >>",
               flateStream("", megabyte)}),
       "more than 64 MB once decompressed"},
      {"a one-pixel image painted 6000 times",
       onePage(repeated("/I Do ", 6000), "<< /XObject << /I 5 0 R >> >>", {image1}),
       "paints images more than 5000 times"},
      {"a 2048 x 2048 image painted 300 times",
       onePage(repeated("/I Do ", 300), "<< /XObject << /I 5 0 R >> >>", {image2048}),
       "more than 1 billion image pixels"},
      {"a form drawn 3000 times through another",
       onePage(repeated("/A Do ", 30), "<< /XObject << /A 6 0 R >> >>", {form5, form6}),
       "draws more than 256 MB of content"},
      {"q nested 10001 deep", onePage(repeated("q ", 10001) + "0 0 1 1 re f", "<< >>"),
       "more than 10000 levels deep"},
      {"q nested 10000 deep", onePage(repeated("q ", 10000) + "0 0 1 1 re f", "<< >>"), ""},
      {"a form drawn 300 times",
       onePage(repeated("/B Do ", 300), "<< /XObject << /B 5 0 R >> >>", {form5}), ""},
  };
  for (const auto& c : cases) {
    const std::string drawn =
        failureOf([&] { renderPageToRaster(PdfRenderer::open(c.pdf), 1, 1); });
    const std::string compressed =
        failureOf([&] { compressPdf(c.pdf, CompressionStrategy::Aggressive, 50); });
    if (*c.refusal) {
      EXPECT_NE(drawn.find(c.refusal), std::string::npos) << c.label << ": " << drawn;
      EXPECT_NE(compressed.find(c.refusal), std::string::npos) << c.label << ": " << compressed;
      expectPlainText(drawn, c.label);
    } else {
      EXPECT_EQ(drawn, "") << c.label;
    }
    // Keep-text leaves content as it is: it finishes, bounded, with the page it was given.
    Bytes kept;
    const std::string keepText = failureOf([&] { kept = compressKeepText(c.pdf, 50); });
    EXPECT_EQ(keepText, "") << c.label;
    if (keepText.empty()) {
      EXPECT_EQ(PdfObjectModel::load(kept).pageCount(), 1) << c.label;
    }
  }
}

// The one stream whose /Length is `length` bytes in the file says 2147483647 instead: qpdf
// finds the stream's real end, the dictionary keeps the lie.
Bytes withLyingLength(Bytes pdf, std::size_t length) {
  const std::string honest = "/Length " + std::to_string(length) + " >>";
  const std::string lie = "/Length 2147483647 >>";
  const auto at = std::search(pdf.begin(), pdf.end(), honest.begin(), honest.end());
  EXPECT_NE(at, pdf.end());
  const std::size_t offset = std::size_t(at - pdf.begin());
  pdf.erase(pdf.begin() + offset, pdf.begin() + offset + honest.size());
  pdf.insert(pdf.begin() + offset, lie.begin(), lie.end());
  return pdf;
}

TEST(HostilePdf, AStreamLengthBeyondTheFileWeighsWhatTheStreamHolds) {
  const std::string flat(200 * 200, '\x80');
  const std::string dict =
      "/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  struct Case {
    const char* name;
    std::string image;  // object 5
  } cases[] = {
      // Grain: a JPEG of it is far smaller, so the image is replaced.
      {"grainy unfiltered", greyImage(200)},
      // One grey: its Flate data is smaller than any re-encoding, so it stays.
      {"flat Flate", flateStream(dict, flat)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes honest =
        onePage("q 200 0 0 200 0 0 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>", {c.image});
    const std::size_t stored = std::stoul(c.image.substr(c.image.find("/Length ") + 8));
    const Bytes lie = withLyingLength(honest, stored);
    ASSERT_NE(lie, honest);
    // The lie's few more bytes of file may move a percentage by one.
    for (int level = 0; level < 3; ++level)
      EXPECT_NEAR(estimateKeepText(lie).percent[level], estimateKeepText(honest).percent[level], 1);
    EXPECT_NEAR(estimateKeepText(lie).imageByteRatio, estimateKeepText(honest).imageByteRatio,
                0.01);
    EXPECT_NEAR(analyzePdf(lie, "lie.pdf").imageByteRatio,
                analyzePdf(honest, "honest.pdf").imageByteRatio, 0.01);
    const Bytes fromLie = compressKeepText(lie, 90), fromHonest = compressKeepText(honest, 90);
    EXPECT_TRUE(qpdfCheckPasses(fromLie));
    EXPECT_NEAR(double(fromLie.size()), double(fromHonest.size()), 16);
  }
}

}  // namespace
}  // namespace tarnwick::pdf
