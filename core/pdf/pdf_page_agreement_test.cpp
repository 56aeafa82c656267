// Page trees and encryption dictionaries that lie: every command reads the same pages, or
// every command refuses, and no output is offered that holds fewer pages than the input.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/pdf/analyze_pdf.h"
#include "core/pdf/compress_keep_text.h"
#include "core/pdf/compress_pdf.h"
#include "core/pdf/merge_pdfs.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/pdf_to_images.h"
#include "core/pdf/split_pdf.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;

std::string page(int parent, double width, int mark) {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
         std::to_string(width) + " 792] /Contents " + std::to_string(mark) + " 0 R >>";
}

std::string square(int size) {
  return pdfStream("", "0 0 1 rg 72 72 " + std::to_string(size) + " 100 re f");
}

// Two pages (objects 3 and 4, 300 and 400 pt wide) under a root of `kids` and `count`.
Bytes twoPages(const std::string& kids, const std::string& count) {
  return rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>", page(2, 300, 5),
                 page(2, 400, 6), square(10), square(20)});
}

struct Tree {
  const char* label;
  Bytes pdf;
  int pages;  // what every command must find; 0: every command refuses
  const char* refusal;
};

std::vector<Tree> trees() {
  return {
      {"count -1", twoPages("3 0 R 4 0 R", "-1"), 2, ""},
      {"count 2147483647", twoPages("3 0 R 4 0 R", "2147483647"), 2, ""},
      {"count 0", twoPages("3 0 R 4 0 R", "0"), 2, ""},
      {"catalogue among the kids", twoPages("3 0 R 1 0 R 4 0 R", "3"), 2, ""},
      {"root among its own kids", twoPages("3 0 R 2 0 R 4 0 R", "2"), 2, ""},
      {"a font among the kids",
       rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 7 0 R 4 0 R] /Count 3 >>", page(2, 300, 5),
               page(2, 400, 6), square(10), square(20),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}),
       2, ""},
      // The middle node's MediaBox must survive the rebuild that its wrong /Count causes.
      {"inner node with a wrong count and its own MediaBox",
       rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 9 >>", page(2, 300, 5),
               "<< /Type /Page /Parent 7 0 R /Contents 6 0 R >>", square(10), square(20),
               "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 5 /MediaBox [0 0 500 792] >>"}),
       2, ""},
      {"no pages",
       rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}), 0,
       "has no pages"},
      {"a kid missing", twoPages("3 0 R 40 0 R 4 0 R", "3"), 0, "page list is damaged"},
  };
}


// What each command makes of the document: a page count, or its failure text.
struct Reading {
  std::string command;
  std::function<int(const Bytes&)> pages;
};

std::vector<Reading> readings() {
  const Bytes other = makeLetterPdf(1);
  return {
      {"page count", [](const Bytes& pdf) { return pdfPageCount(pdf); }},
      {"object model", [](const Bytes& pdf) { return PdfObjectModel::load(pdf).pageCount(); }},
      {"split", [](const Bytes& pdf) { return static_cast<int>(splitPdf(pdf).size()); }},
      {"merge",
       [other](const Bytes& pdf) {
         const std::span<const std::uint8_t> sources[] = {pdf, other};
         int pages = 0;
         const Bytes merged = mergePdfs(sources, &pages);
         EXPECT_EQ(PdfObjectModel::load(merged).pageCount(), pages);
         return pages - 1;
       }},
      {"unlock", [](const Bytes& pdf) { return pdfinfoPages(unlockPdf(pdf, "x")); }},
      {"compress keep-text",
       [](const Bytes& pdf) { return pdfinfoPages(compressKeepText(pdf, 50)); }},
      {"compress standard",
       [](const Bytes& pdf) {
         return pdfinfoPages(compressPdf(pdf, CompressionStrategy::Standard, 50));
       }},
      {"pdf to images",
       [](const Bytes& pdf) {
         PdfToImagesOptions o;
         o.format = "png";
         o.scale = 1;
         return pdfToImages(pdf, "doc.pdf", o).pageCount;
       }},
      {"analyze",
       [](const Bytes& pdf) {
         std::string complete;
         PdfProgress progress;
         progress.log = [&](LogLevel, const std::string& line) {
           if (line.find("Analysis complete") != std::string::npos) complete = line;
         };
         analyzePdf(pdf, "doc.pdf", progress);
         std::smatch m;
         if (!std::regex_search(complete, m, std::regex("pages: (\\d+)")))
           throw std::runtime_error("no analysis: " + complete);
         return std::stoi(m[1]);
       }},
  };
}

TEST(PdfPageAgreement, EveryCommandFindsTheSamePagesOrRefuses) {
  for (const Tree& tree : trees()) {
    for (const Reading& r : readings()) {
      const std::string label = std::string(tree.label) + " / " + r.command;
      int pages = -1;
      const std::string failure = failureOf([&] { pages = r.pages(tree.pdf); });
      if (tree.pages > 0) {
        EXPECT_EQ(failure, "") << label;
        EXPECT_EQ(pages, tree.pages) << label;
      } else if (r.command == "page count" || r.command == "object model" ||
                 r.command == "analyze") {
        // A count of none is a true answer; the analysis falls back without pages.
        EXPECT_TRUE(failure.find(tree.refusal) != std::string::npos || pages <= 0) << label;
      } else {
        EXPECT_NE(failure.find(tree.refusal), std::string::npos) << label << ": " << failure;
      }
    }
  }
}

TEST(PdfPageAgreement, RebuiltTreeKeepsWhatEachPageInherits) {
  const Tree inner = trees()[6];
  const PdfRenderer doc = PdfRenderer::open(inner.pdf);
  ASSERT_EQ(doc.pageCount(), 2);
  EXPECT_DOUBLE_EQ(doc.viewport(1, 1).width, 300);
  EXPECT_DOUBLE_EQ(doc.viewport(2, 1).width, 500);
  const auto split = splitPdf(inner.pdf);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_DOUBLE_EQ(PdfRenderer::open(split[1]).viewport(1, 1).width, 500);
}

// An encrypted copy whose /P is replaced: the encryption dictionary is left where qpdf wrote
// it, uncompressed, and the cross-reference offsets go stale as real damage would leave them.
Bytes withPermissions(const Bytes& encrypted, const std::string& value) {
  std::string text(encrypted.begin(), encrypted.end());
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("/P -?\\d+")))
    throw std::runtime_error("no /P in the encrypted copy");
  text.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
               "/P " + value);
  return Bytes(text.begin(), text.end());
}

TEST(PdfPageAgreement, EncryptionIsSeenWhateverPermissionsSay) {
  const Bytes plain = makeLetterPdf(2);
  for (const char* method : {"aes-128", "aes-256"}) {
    const Bytes openable = encryptPdf(plain, "", "owner", method);
    // Out of every integer's range: the dictionary cannot be read at all.
    const Bytes unreadable = withPermissions(openable, "99999999999999999999999");
    const std::string label = method;
    EXPECT_TRUE(checkPdfProtection(unreadable)) << label;
    const Bytes other = makeLetterPdf(1);
    const std::span<const std::uint8_t> sources[] = {unreadable, other};
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"load", [&] { PdfObjectModel::load(unreadable); }},
        {"load decrypted", [&] { PdfObjectModel::loadDecrypted(unreadable); }},
        {"unlock", [&] { unlockPdf(unreadable, "owner"); }},
        {"render", [&] { PdfRenderer::open(unreadable); }},
        {"page count", [&] { pdfPageCount(unreadable); }},
        {"merge", [&] { mergePdfs(sources); }},
        {"split", [&] { splitPdf(unreadable); }},
        {"compress keep-text", [&] { compressKeepText(unreadable, 50); }},
        {"compress standard", [&] { compressPdf(unreadable, CompressionStrategy::Standard, 50); }},
    };
    for (const auto& [name, call] : commands) {
      const std::string failure = failureOf(call);
      EXPECT_NE(failure.find("encrypt"), std::string::npos)
          << label << " / " << name << ": " << failure;
    }
    // /P written as an unsigned number is common and harmless: still protected, still opens
    // with the empty user password.
    const Bytes unsignedP = withPermissions(openable, "4294967292");
    EXPECT_TRUE(checkPdfProtection(unsignedP)) << label;
    EXPECT_EQ(pdfPageCount(unsignedP), 2) << label;
  }
}

TEST(PdfPageAgreement, UnlockNeverOffersAShortOrUnreadableFile) {
  const Bytes whole = encryptPdf(makeLetterPdf(6), "ab", "owner", "aes-128");
  for (std::size_t cut :
       {whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4, whole.size() - 40}) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    Bytes out;
    const std::string failure = failureOf([&] { out = unlockPdf(part, "ab"); });
    if (failure.empty())
      EXPECT_EQ(pdfinfoPages(out), PdfObjectModel::load(out).pageCount()) << cut;
    else
      EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
  }
  const Bytes none =
      rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  EXPECT_EQ(
      failureOf([&] { unlockPdf(encryptPdf(makeLetterPdf(1), "ab", "owner", "aes-256"), "ab"); }),
      "");
  EXPECT_EQ(failureOf([&] { unlockPdf(none, "ab"); }), "This PDF has no pages");
}

}  // namespace
}  // namespace tarnwick::pdf
