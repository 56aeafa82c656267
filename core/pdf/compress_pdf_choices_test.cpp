// What keeping the document must never lose (page sizes, bilevel scans, PDF/A form,
// encryption), and the estimates against real compressions of generated documents.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/one_page_pdf.h"
#include "core/pdf/compress_keep_text.h"
#include "core/pdf/compress_pdf.h"
#include "core/pdf/image_reencode.h"
#include "core/pdf/keep_text_estimate.h"
#include "core/pdf/page_image_estimate.h"
#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/pdf_test_fixtures.h"

namespace tarnwick::pdf {
namespace {

using testing::Bytes;
using Handle = QPDFObjectHandle;

// Builds interleaved 8-bit samples, row by row: a smooth wave with a different frequency in each
// component, plus noise. The seed restarts at 11 on each call, so equal arguments give equal bytes
// and the sizes measured from them are repeatable.
std::string photoSamples(int w, int h, int components) {
  std::string s(std::size_t(w) * h * components, '\0');
  unsigned seed = 11;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) {
        // Unsigned arithmetic wraps by definition, so this generator needs no explicit modulus.
        seed = seed * 1103515245 + 12345;
        // The noise runs from -10 to 10 and the wave from -90 to 90, so values stay between about
        // 28 and 228.
        const double v =
            128 + 90 * std::sin((x * (c + 1) + y * 1.7) / 70.0) + int((seed >> 16) % 21) - 10;
        s[(std::size_t(y) * w + x) * components + c] = char(std::clamp(v, 0.0, 255.0));
      }
  return s;
}

// Its page carries /F1 for the text some tests draw.
struct Document : testing::OnePagePdf {
  Document(double w, double h) : OnePagePdf(w, h, 0, true) {}
};
using Opened = testing::ReadBackPdf;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(CompressChoices, BilevelScanKeepsItsPageSizeAndDepth) {
  // A 1-bit scan, 1000 x 1520 at 300 ppi on a 240 x 365 pt page.
  Document d(240, 364.8);
  // At one bit per pixel a row of 1000 pixels takes 125 bytes, with no padding.
  std::string bits(std::size_t(125) * 1520, '\0');
  // The pattern mixes two byte values: indexes 0, 1 and 2 give 0x81, and index 3 gives 111 / 5 =
  // 22, 22 % 7 = 1, so 0xFF.
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = char((i * 37 / 5) % 7 ? 0xFF : 0x81);
  d.image("/Im1", 1000, 1520, 1, Handle::newName("/DeviceGray"), bits);
  // The matrix stretches the image's unit square over the whole page, which ties the expected page
  // size to the scan's resolution.
  d.content("q 240 0 0 364.8 0 0 cm /Im1 Do Q");
  for (int level : {10, 50, 90}) {
    Opened o(compressKeepText(d.bytes(), level));
    EXPECT_EQ(o.page().getKey("/MediaBox").unparse(), "[ 0 0 240 364.8 ]") << level;
    Handle im = o.image("/Im1").getDict();
    EXPECT_EQ(im.getKey("/BitsPerComponent").getIntValue(), 1) << level;
    EXPECT_EQ(im.getKey("/Width").getIntValue(), 1000) << level;
    // DCT works on samples of 8 bits or more, so a scan passed through it could not stay bilevel.
    EXPECT_NE(im.getKey("/Filter").unparse(), "/DCTDecode") << level;
  }
}

// A PDF/A document as a producer writes one: XMP with pdfaid, and an output intent or not.
Bytes pdfaDocument(int part, bool outputIntent, bool greyPhoto) {
  Document d(400, 300);
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"" +
      std::to_string(part) +
      "\" pdfaid:conformance=\"B\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  Handle meta = d.q.newStream(xmp);
  meta.getDict().replaceKey("/Type", Handle::newName("/Metadata"));
  meta.getDict().replaceKey("/Subtype", Handle::newName("/XML"));
  d.q.getRoot().replaceKey("/Metadata", meta);
  // The profile is created even without an output intent, because the image's colour space refers
  // to it in both cases. /N 3 matches the three components of the samples.
  Handle icc = d.q.newStream(std::string(3000, 'c'));
  icc.getDict().replaceKey("/N", Handle::newInteger(3));
  if (outputIntent) {
    Handle intent =
        Handle::parse("<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>");
    intent.replaceKey("/DestOutputProfile", icc);
    d.q.getRoot().replaceKey("/OutputIntents", Handle::newArray({intent}));
  }
  Handle iccSpace = Handle::newArray({Handle::newName("/ICCBased"), icc});
  std::string samples = photoSamples(1200, 900, 3);
  // Copying the first component over the other two makes the picture grey to the eye while it
  // stays a three-component image in the ICC space. That is the case where a re-encoder may drop
  // to one component.
  if (greyPhoto)
    for (std::size_t i = 0; i + 2 < samples.size(); i += 3)
      samples[i + 1] = samples[i + 2] = samples[i];
  d.image("/Im1", 1200, 900, 8, iccSpace, samples);
  d.content("BT /F1 12 Tf 20 280 Td (Annual report) Tj ET q 400 0 0 300 0 0 cm /Im1 Do Q");
  QPDFWriter w(d.q);
  w.setOutputMemory();
  // Streams stay uncompressed, so the photo alone takes 1200 * 900 * 3 = 3,240,000 bytes and
  // leaves plenty to save.
  w.setCompressStreams(false);
  // PDF 1.4 predates object streams and cross-reference streams, so the input has neither,
  // whichever part it claims.
  w.forcePDFVersion("1.4");
  w.write();
  // qpdf hands over ownership of the buffer, hence the unique_ptr; the bytes are copied out before
  // it is released.
  auto b = std::unique_ptr<Buffer>(w.getBuffer());
  return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// Reads the decoded stream, so searches in the XMP work whether or not the output compressed it.
std::string xmpOf(Opened& o) {
  auto data = o.q.getRoot().getKey("/Metadata").getStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

TEST(CompressChoices, PdfaKeepsTheFormItsPartAllows) {
  const Bytes in = pdfaDocument(1, true, false);
  const KeepTextOutput out = compressKeepTextDocument(in, 50, {});
  // A smaller output shows that the document really was rewritten; the checks below would mean
  // little on an unchanged copy.
  ASSERT_LT(out.pdf.size(), in.size());
  EXPECT_EQ(out.pdfaPart, 1);
  EXPECT_FALSE(out.pdfaClaimRemoved);
  EXPECT_EQ(text(out.pdf).substr(0, 8), "%PDF-1.4");
  // PDF/A-1 builds on PDF 1.4, so both stream kinds must be missing and a classic xref table
  // present. Searching the raw bytes works because a stream's dictionary is never compressed, only
  // its data.
  EXPECT_EQ(text(out.pdf).find("/ObjStm"), std::string::npos);
  EXPECT_EQ(text(out.pdf).find("/XRef"), std::string::npos);
  EXPECT_NE(text(out.pdf).find("\nxref\n"), std::string::npos);
  EXPECT_TRUE(testing::qpdfCheckPasses(out.pdf));
  Opened o(out.pdf);
  EXPECT_NE(xmpOf(o).find("pdfaid:part=\"1\""), std::string::npos);
  EXPECT_TRUE(o.q.getRoot().getKey("/OutputIntents").isArray());

  // PDF/A-2 allows object streams: they stay.
  const KeepTextOutput two = compressKeepTextDocument(pdfaDocument(2, true, false), 50, {});
  EXPECT_EQ(two.pdfaPart, 2);
  EXPECT_NE(text(two.pdf).find("/ObjStm"), std::string::npos);
}

TEST(CompressChoices, PdfaClaimGoesWhenDeviceColourWouldBreakIt) {
  // A grey photo in an ICC RGB space, no output intent: re-encoded as DeviceGray it would no
  // longer conform, so the output no longer claims to.
  const KeepTextOutput out = compressKeepTextDocument(pdfaDocument(1, false, true), 50, {});
  Opened o(out.pdf);
  Handle cs = o.image("/Im1").getDict().getKey("/ColorSpace");
  // Either outcome is accepted, but the claim must agree with it: grey device colour means no
  // claim, anything else means the claim stays. The name test comes first because the original ICC
  // space is an array.
  if (cs.isName() && cs.getName() == "/DeviceGray") {
    EXPECT_TRUE(out.pdfaClaimRemoved);
    EXPECT_EQ(out.pdfaPart, 0);
    EXPECT_EQ(xmpOf(o).find("pdfaid:part"), std::string::npos);
    // Only the claim may go; the rest of the XMP packet has to survive.
    EXPECT_NE(xmpOf(o).find("rdf:Description"), std::string::npos);
  } else {
    EXPECT_FALSE(out.pdfaClaimRemoved);
    EXPECT_EQ(out.pdfaPart, 1);
  }
}

TEST(CompressChoices, EncryptionIsKeptAndAPasswordOpens) {
  Document d(400, 300);
  d.image("/Im1", 1200, 900, 8, Handle::newName("/DeviceRGB"), photoSamples(1200, 900, 3));
  d.content("BT /F1 12 Tf 20 280 Td (Ledger) Tj ET q 400 0 0 300 0 0 cm /Im1 Do Q");
  const Bytes plain = d.bytes();
  struct Case {
    const char* user;
    const char* method;
  };
  // An empty user password still means an encrypted file, one that opens without asking. The third
  // case needs its password both to compress and to read back.
  for (const Case c : {Case{"", "aes-256"}, Case{"", "aes-128"}, Case{"pw", "aes-256"}}) {
    const Bytes in = testing::encryptPdf(plain, c.user, "owner-secret", c.method);
    const KeepTextOutput out = compressKeepTextDocument(in, 50, c.user);
    ASSERT_LT(out.pdf.size(), in.size()) << c.method;
    Opened before(in, c.user), after(out.pdf, c.user);
    int rIn = 0, pIn = 0, rOut = 0, pOut = 0;
    ASSERT_TRUE(before.q.isEncrypted(rIn, pIn));
    ASSERT_TRUE(after.q.isEncrypted(rOut, pOut)) << c.method;
    // The first number is the security handler's revision and the second the permission bits;
    // equal values show that neither the encryption scheme nor the user's rights changed.
    EXPECT_EQ(rOut, rIn) << c.method;
    EXPECT_EQ(pOut, pIn) << c.method;
    EXPECT_TRUE(out.encrypted);
    // The owner password still opens it.
    EXPECT_NO_THROW(Opened(out.pdf, "owner-secret")) << c.method;
  }
  const Bytes locked = testing::encryptPdf(plain, "pw", "owner-secret", "aes-256");
  // A missing password and a wrong one must both end in the encrypted error type, not a general
  // failure.
  EXPECT_THROW(compressKeepTextDocument(locked, 50, {}), PdfEncryptedError);
  EXPECT_THROW(compressKeepTextDocument(locked, 50, "wrong"), PdfEncryptedError);
}

// Estimates within 15 points of the real saving, at every level, for keep-text and the page
// pictures alike.
TEST(CompressChoices, EstimatesFollowTheRealSavings) {
  struct Made {
    std::string name;
    Bytes pdf;
  };
  // The three documents pull the savings apart: raw samples with much to gain, a photo that is
  // already JPEG, and a small text page that page pictures can make many times larger.
  std::vector<Made> docs;
  {
    Document d(612, 792);
    d.image("/Im1", 2400, 1800, 8, Handle::newName("/DeviceRGB"), photoSamples(2400, 1800, 3));
    d.content("q 540 0 0 405 36 300 cm /Im1 Do Q");
    docs.push_back({"raw photo", d.bytes()});
  }
  {
    Document d(612, 792);
    ImageSamples s{1800, 1350, 3, {}};
    const std::string p = photoSamples(1800, 1350, 3);
    s.samples.assign(p.begin(), p.end());
    const auto jpeg = encodeImageJpeg(s, 95);
    ASSERT_TRUE(jpeg);
    // The JPEG bytes are stored as they are and labelled /DCTDecode, so the image enters the
    // document already compressed.
    d.image("/Im1", 1800, 1350, 8, Handle::newName("/DeviceRGB"),
            std::string(jpeg->begin(), jpeg->end()), Handle::newName("/DCTDecode"));
    d.content("BT /F1 12 Tf 36 760 Td (Site photo) Tj ET q 540 0 0 405 36 300 cm /Im1 Do Q");
    docs.push_back({"jpeg photo", d.bytes()});
  }
  {
    Document d(612, 792);
    std::string content;
    // Baselines run from 760 down to 760 - 59 * 12 = 52, so all 60 lines stay on the page.
    for (int line = 0; line < 60; ++line)
      content += "BT /F1 10 Tf 36 " + std::to_string(760 - line * 12) + " Td (Line " +
                 std::to_string(line) + " of a plain report, word after word) Tj ET\n";
    d.content(content);
    docs.push_back({"text", d.bytes()});
  }
  for (const Made& m : docs) {
    const KeepTextEstimate keep = estimateKeepText(m.pdf);
    const PageImageEstimates pages = estimatePageImages(m.pdf);
    for (int tier = 0; tier < 3; ++tier) {
      // Gives levels 1, 35 and 69, one inside each of the Low, Medium and High bands, to match the
      // estimate at the same tier index.
      const int level = tier * 34 + 1;
      const auto real = [&](std::size_t size) {
        return static_cast<int>(savedPercent(m.pdf.size(), size));
      };
      const int keepReal = real(compressKeepText(m.pdf, level).size());
      EXPECT_NEAR(keep.percent[tier], keepReal, 15) << m.name << " keep-text " << level;
      const int stdReal = real(compressStandard(m.pdf, level).size());
      const int aggReal = real(compressAggressive(m.pdf, level).size());
      // Growth many times over is told as growth; its size only roughly.
      if (stdReal > -100)
        EXPECT_NEAR(pages.standard[tier], stdReal, 15) << m.name << " standard " << level;
      else
        EXPECT_LT(pages.standard[tier], 0) << m.name;
      if (aggReal > -100)
        EXPECT_NEAR(pages.aggressive[tier], aggReal, 15) << m.name << " aggressive " << level;
      else
        EXPECT_LT(pages.aggressive[tier], 0) << m.name;
    }
  }
}

}  // namespace
}  // namespace tarnwick::pdf
