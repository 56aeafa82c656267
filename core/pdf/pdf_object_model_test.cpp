/*
 * Builds small PDFs in memory, sends them through loading, encrypting, unlocking, merging and
 * splitting, and reads the results back by other means: a fresh QPDF, pdfinfo, pdftotext and the
 * archive's own listing. The password tests follow one path, from a refused plain load over
 * opening with a password to an unlocked file that loads plainly. The merge and split tests look
 * at page order, inherited attributes and progress calls, and hold work done on several threads
 * against a sequential reference. Fixtures and temporary files come from pdf_test_fixtures.h, so
 * pdftotext and the other command-line tools must be installed.
 */
#include "core/pdf/pdf_object_model.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/pdf/merge_pdfs.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/split_pdf.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;

// One row of the matrix: the method goes to encryptPdf and also names the test, while both
// passwords are UTF-8 as a user would type them.
struct EncryptionCase {
  const char* method;
  const char* user;
  const char* owner;
};

class EncryptionMatrix : public ::testing::TestWithParam<EncryptionCase> {};

TEST_P(EncryptionMatrix, RefusedPlainlyOpenedByEitherPasswordAndUnlocked) {
  const auto& c = GetParam();
  const Bytes plain = makeLetterPdf(2);
  const Bytes encrypted = encryptPdf(plain, c.user, c.owner, c.method);

  EXPECT_THROW(PdfObjectModel::load(encrypted), PdfEncryptedError);
  EXPECT_TRUE(checkPdfProtection(encrypted));
  EXPECT_EQ(PdfObjectModel::loadWithPassword(encrypted, c.user).pageCount(), 2);
  EXPECT_EQ(PdfObjectModel::loadWithPassword(encrypted, c.owner).pageCount(), 2);
  // EXPECT_THROW also accepts a type derived from the one it names, so this passes for a
  // PdfEncryptedError as long as that is a runtime_error.
  EXPECT_THROW(PdfObjectModel::loadWithPassword(encrypted, "not it"), std::runtime_error);

  const Bytes unlocked = unlockPdf(encrypted, c.user);
  EXPECT_FALSE(checkPdfProtection(unlocked));
  EXPECT_EQ(PdfObjectModel::load(unlocked).pageCount(), 2);
  EXPECT_TRUE(qpdfCheckPasses(unlocked));
  EXPECT_EQ(pdfinfoPages(unlocked), 2);
  // The output is written by us: object streams and a cross-reference stream.
  const std::string text(unlocked.begin(), unlocked.end());
  // Searching the raw bytes works because stream dictionaries stay uncompressed even when their
  // data is packed. With a cross-reference stream the trailer keys sit in such a dictionary too,
  // so a leftover /Encrypt would show up here.
  EXPECT_NE(text.find("/ObjStm"), std::string::npos);
  EXPECT_NE(text.find("/XRef"), std::string::npos);
  EXPECT_EQ(text.find("/Encrypt"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, EncryptionMatrix,
    ::testing::Values(EncryptionCase{"rc4-40", "user40", "owner40"},
                      EncryptionCase{"rc4-128", "user128", "owner128"},
                      EncryptionCase{"aes-128", "useraes", "owneraes"},
                      EncryptionCase{"aes-256", "user256", "owner256"},
                      // Non-ASCII: UTF-8 bytes for R6, one byte per character for R2-R4.
                      EncryptionCase{"aes-256", "p\xC3\xA4sswort", "\xC3\xB6wner"},
                      EncryptionCase{"rc4-128", "p\xC3\xA4sswort", "\xC3\xB6wner"},
                      EncryptionCase{"aes-128", "caf\xC3\xA9", "own"}),
    [](const ::testing::TestParamInfo<EncryptionCase>& info) {
      // gtest allows only letters, digits and underscores in these names, so the dash is replaced.
      // The index keeps repeated methods apart: the two aes-256 rows become aes_256_3 and
      // aes_256_4.
      std::string name = info.param.method;
      for (char& c : name)
        if (c == '-') c = '_';
      return name + "_" + std::to_string(info.index);
    });

// The empty user password opens the file for viewing, yet load and splitPdf still refuse it.
// Unlocking is done here with the owner password, and the result then loads plainly.
TEST(PdfObjectModel, EmptyUserPasswordOpensInRendererButNotInPlainLoad) {
  const Bytes encrypted = encryptPdf(makeLetterPdf(3), "", "owner", "aes-128");
  EXPECT_THROW(PdfObjectModel::load(encrypted), PdfEncryptedError);
  EXPECT_TRUE(checkPdfProtection(encrypted));
  EXPECT_EQ(PdfRenderer::open(encrypted).pageCount(), 3);
  EXPECT_THROW(splitPdf(encrypted), PdfEncryptedError);
  const Bytes unlocked = unlockPdf(encrypted, "owner");
  EXPECT_EQ(PdfObjectModel::load(unlocked).pageCount(), 3);
}

TEST(PdfObjectModel, LeadingBlankBelongsToThePassword) {
  const Bytes encrypted = encryptPdf(makeLetterPdf(1), " secret", "owner-secret", "aes-256");
  // A trimmed password is a different password: were the blank dropped anywhere on the way, this
  // call would succeed and the next one would fail.
  EXPECT_THROW(unlockPdf(encrypted, "secret"), std::runtime_error);
  EXPECT_EQ(PdfObjectModel::load(unlockPdf(encrypted, " secret")).pageCount(), 1);
}

TEST(PdfObjectModel, NonAsciiPasswordInTheWrongByteFormIsRefused) {
  // Latin-1 bytes of "päss" are not the UTF-8 password an R6 file expects.
  const Bytes encrypted = encryptPdf(makeLetterPdf(1), "p\xC3\xA4ss", "o", "aes-256");
  EXPECT_THROW(PdfObjectModel::loadWithPassword(encrypted, "p\xE4ss"), std::runtime_error);
}

TEST(PdfObjectModel, UnsupportedSecurityHandlerCountsAsProtectedButCannotBeUnlocked) {
  // A trailer that names a security handler other than Standard.
  Bytes pdf = makeLetterPdf(1);
  QPDF q;
  q.processMemoryFile("t", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::string text(pdf.begin(), pdf.end());
  // The last trailer is the one edited. Text added inside its dictionary lies behind the objects
  // and the cross-reference table, so the byte offsets recorded in the file still hold.
  const auto trailer = text.rfind("trailer");
  ASSERT_NE(trailer, std::string::npos);
  text.insert(text.find("<<", trailer) + 2,
              " /Encrypt << /Filter /FancyCrypt /V 1 /R 2 /O (x) /U (y) /P -4 >> "
              "/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] ");
  const Bytes odd(text.begin(), text.end());
  // Protection is detected without understanding the handler, whereas unlocking has to understand
  // it and so raises.
  EXPECT_TRUE(checkPdfProtection(odd));
  EXPECT_THROW(unlockPdf(odd, "anything"), std::runtime_error);
}

TEST(PdfObjectModel, BadBytesRaiseOrdinaryErrors) {
  const Bytes pdf = makeLetterPdf(2);
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Three kinds of unreadable input: no bytes at all, the start of another file type, and a PDF
  // cut off after 40 bytes.
  const std::vector<Bytes> cases = {Bytes{}, png, Bytes(pdf.begin(), pdf.begin() + 40)};
  for (const auto& bytes : cases) {
    // Two catch clauses are used instead of EXPECT_THROW because the outcome has to be told apart:
    // an encryption error must be caught before the broader runtime_error, or damaged bytes
    // reported as encrypted would pass.
    try {
      PdfObjectModel::load(bytes);
      ADD_FAILURE() << "loaded " << bytes.size() << " bytes";
    } catch (const PdfEncryptedError&) {
      ADD_FAILURE() << "reported as encrypted";
    } catch (const std::runtime_error& e) {
      EXPECT_STRNE(e.what(), "");
    }
    EXPECT_THROW(checkPdfProtection(bytes), std::runtime_error);
  }
}

TEST(PdfObjectModel, DocumentWithoutPagesIsNeverSaved) {
  // A blank page made up for an empty document would pass for a good output.
  try {
    PdfObjectModel::create().save();
    ADD_FAILURE() << "saved a document without pages";
  } catch (const PdfInputError& e) {
    EXPECT_STREQ(e.what(), "This PDF has no pages");
  }
}

// MediaBox, Rotate and Resources of each page, as qpdf reads them from a saved file.
struct PageFacts {
  // Kept as text so that it compares directly, for example "[ 0 0 792 612 ]".
  std::string mediaBox;
  // 0 when the page dictionary has no integer /Rotate.
  int rotate;
  bool ownResources;
};
// getKey looks in the page's own dictionary and not in its parents, so a value left behind in the
// page tree is not picked up. That is how the callers tell that inherited attributes were moved
// onto each page.
std::vector<PageFacts> pageFacts(const Bytes& pdf) {
  QPDF q;
  q.processMemoryFile("t", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<PageFacts> out;
  for (auto& p : QPDFPageDocumentHelper(q).getAllPages()) {
    auto h = p.getObjectHandle();
    out.push_back(
        {h.getKey("/MediaBox").unparseResolved(),
         h.getKey("/Rotate").isInteger() ? static_cast<int>(h.getKey("/Rotate").getIntValue()) : 0,
         h.getKey("/Resources").isDictionary()});
  }
  return out;
}

TEST(MergePdfs, ThreePlusFivePagesKeepRotationAndLandscape) {
  std::vector<TestPage> first(3);
  first[1].rotate = 90;
  std::vector<TestPage> second(5, TestPage{792, 612});  // landscape, rotated by the page tree
  // Set on the first entry alone, yet all five pages are expected to read 270: with inheritBoxes
  // the value sits on the page tree and has to reach each copied page.
  second[0].rotate = 270;
  const Bytes a = makePdf(first);
  const Bytes b = makePdf(second, /*inheritBoxes=*/true);
  const std::vector<std::span<const std::uint8_t>> sources{a, b};
  const Bytes merged = mergePdfs(sources);
  EXPECT_TRUE(qpdfCheckPasses(merged));
  EXPECT_EQ(pdfinfoPages(merged), 8);
  const auto facts = pageFacts(merged);
  ASSERT_EQ(facts.size(), 8u);
  EXPECT_EQ(facts[1].rotate, 90);
  // Indices 3 to 7 are the second source, placed after the three pages of the first.
  for (int i = 3; i < 8; ++i) {
    EXPECT_EQ(facts[i].mediaBox, "[ 0 0 792 612 ]") << i;
    EXPECT_EQ(facts[i].rotate, 270) << i;
    EXPECT_TRUE(facts[i].ownResources) << i;
  }
}

TEST(MergePdfs, EncryptedSourcesAreDecryptedOrRefused) {
  const Bytes plain = makePdf({TestPage{612, 792, 0, "BT /F1 12 Tf 72 700 Td (MarkerText) Tj ET"}});
  const Bytes emptyUser = encryptPdf(plain, "", "owner", "rc4-128");
  const Bytes needsPassword = encryptPdf(plain, "user", "owner", "aes-256");

  // An empty user password: merged decrypted, so the text is readable in the output.
  const std::vector<std::span<const std::uint8_t>> ok{plain, emptyUser};
  const Bytes merged = mergePdfs(ok);
  EXPECT_TRUE(qpdfCheckPasses(merged));
  const auto path = writeTempFile(merged, "merged.pdf");
  const auto text = runTool("pdftotext " + shellQuote(path.string()) + " -");
  EXPECT_EQ(text.status, 0);
  std::size_t count = 0;
  // Each of the two sources carries the marker once, so a count of 2 shows that both texts
  // survived. Restarting at at + 1 keeps the search from finding the same hit again.
  for (auto at = text.output.find("MarkerText"); at != std::string::npos;
       at = text.output.find("MarkerText", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << text.output;

  const std::vector<std::span<const std::uint8_t>> refused{plain, needsPassword};
  EXPECT_THROW(mergePdfs(refused), PdfEncryptedError);
  // Merging needs at least two sources; a single one is an argument error rather than a copy.
  const std::vector<std::span<const std::uint8_t>> one{plain};
  EXPECT_THROW(mergePdfs(one), std::invalid_argument);
}

TEST(SplitPdf, OnePagePerEntryWithInheritedBoxes) {
  std::vector<TestPage> pages(3, TestPage{595.28, 841.89, 90});
  const Bytes source = makePdf(pages, /*inheritBoxes=*/true);
  const PdfOutput zip = splitPdfToZip(source, "Q1 Results.pdf");
  EXPECT_EQ(zip.name, "Q1 Results-split.zip");
  EXPECT_EQ(zip.mediaType, "application/zip");
  const auto names = zipEntryNames(zip.bytes);
  ASSERT_EQ(names, (std::vector<std::string>{"Q1 Results-page-1.pdf", "Q1 Results-page-2.pdf",
                                             "Q1 Results-page-3.pdf"}));
  for (const auto& name : names) {
    const Bytes page = zipEntry(zip.bytes, name);
    EXPECT_TRUE(qpdfCheckPasses(page)) << name;
    const auto facts = pageFacts(page);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].mediaBox, "[ 0 0 595.28 841.89 ]");
    EXPECT_EQ(facts[0].rotate, 90);
    EXPECT_TRUE(facts[0].ownResources);
  }
  // A name without an extension yields an empty stem, so nothing stands before the suffix.
  EXPECT_EQ(splitPdfToZip(makeLetterPdf(1), "scan").name, "-split.zip");
}

// Every third page is landscape and the rotation cycles through four values, so the combination
// repeats only after 12 pages. The page number in the text makes each page distinct, and swapped
// pages cannot compare equal.
std::vector<TestPage> manyPages(int n) {
  std::vector<TestPage> pages;
  for (int i = 0; i < n; ++i)
    pages.push_back({i % 3 ? 612.0 : 842.0, i % 3 ? 792.0 : 595.0, (i % 4) * 90,
                     "BT /F1 18 Tf 72 500 Td (Page " + std::to_string(i + 1) + ") Tj ET"});
  return pages;
}

TEST(SplitPdf, PagesWrittenOnSeveralThreadsAreTheOnesWrittenOneByOne) {
  const Bytes source = makePdf(manyPages(60));
  // One page at a time from one reading of the file, as split always did.
  std::vector<Bytes> reference;
  PdfObjectModel model = PdfObjectModel::load(source);
  for (int i = 0; i < model.pageCount(); ++i) {
    PdfObjectModel single = PdfObjectModel::create();
    const int index[] = {i};
    for (const auto& page : single.copyPages(model, index)) single.addPage(page);
    // Both sides pass through withoutId, because the file identifier may differ between two
    // writings of the same page.
    reference.push_back(withoutId(single.save()));
  }
  const auto folder = writeTempFile({}, "unused").parent_path();
  int calls = 0, last = 0;
  PdfProgress progress;
  progress.page = [&](int page, int total) {
    // Progress has to arrive in page order without gaps, whichever thread finishes first. The
    // counters are plain ints, so the calls must not overlap.
    EXPECT_EQ(page, last + 1);
    EXPECT_EQ(total, 60);
    last = page;
    ++calls;
  };
  // Given a folder, the archive goes to a file there and bytes stays empty; the test reads that
  // file and then removes it.
  const PdfOutput spooled = splitPdfToZip(source, "long.pdf", progress, folder);
  EXPECT_TRUE(spooled.bytes.empty());
  ASSERT_EQ(spooled.spoolPath.parent_path(), folder);
  const Bytes zip = readFile(spooled.spoolPath);
  std::filesystem::remove(spooled.spoolPath);
  EXPECT_EQ(calls, 60);
  EXPECT_EQ(spooled.pageCount, 60);
  const auto names = zipEntryNames(zip);
  ASSERT_EQ(names.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    const std::string name = "long-page-" + std::to_string(i + 1) + ".pdf";
    EXPECT_EQ(names[static_cast<std::size_t>(i)], name);
    EXPECT_EQ(withoutId(zipEntry(zip, name)), reference[static_cast<std::size_t>(i)]) << name;
  }
  const auto list = splitPdf(source);
  ASSERT_EQ(list.size(), 60u);
  EXPECT_EQ(withoutId(list[59]), reference[59]);
}

TEST(MergePdfs, ManySourcesInOrderWithObjectStreamsAndTheFirstBadOneNamed) {
  // Sources are read on several threads; pages still come source after source.
  std::vector<Bytes> files;
  int expected = 0;
  // Source k + 1 has k + 1 pages, 28 in all, and every second source keeps its boxes on the page
  // tree.
  for (int k = 0; k < 7; ++k) {
    std::vector<TestPage> pages(static_cast<std::size_t>(k + 1));
    for (auto& p : pages)
      p.content = "BT /F1 12 Tf 72 700 Td (Source" + std::to_string(k + 1) + ") Tj ET";
    files.push_back(makePdf(pages, k % 2 == 1));
    expected += k + 1;
  }
  std::vector<std::span<const std::uint8_t>> sources(files.begin(), files.end());
  int count = 0;
  std::vector<int> merged;
  PdfProgress progress;
  // Merging reports one step per source, not per page, hence 7 calls for 28 pages.
  progress.page = [&](int k, int total) {
    merged.push_back(k);
    EXPECT_EQ(total, 7);
  };
  const Bytes out = mergePdfs(sources, &count, progress);
  EXPECT_EQ(count, expected);
  EXPECT_EQ(merged, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(qpdfCheckPasses(out));
  const std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("/ObjStm"), std::string::npos);
  EXPECT_NE(text.find("/XRef"), std::string::npos);
  const auto words =
      runTool("pdftotext " + shellQuote(writeTempFile(out, "m.pdf").string()) + " -").output;
  std::size_t at = 0;
  for (int k = 1; k <= 7; ++k)
    for (int page = 0; page < k; ++page) {
      // The search only moves forward, so it succeeds only if the sources appear in order and
      // source k occurs k times. The assertion must come before the increment, since npos + 1
      // wraps to 0 and would restart the search.
      at = words.find("Source" + std::to_string(k), at);
      ASSERT_NE(at, std::string::npos) << "source " << k << " page " << page;
      ++at;
    }

  const Bytes junk = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x'};
  // Two sources are damaged, at indices 3 and 5. The error must name the earlier one, counted from
  // 1 as PDF 4, even if the later one fails first on another thread.
  sources[3] = junk;
  sources[5] = junk;
  try {
    mergePdfs(sources);
    ADD_FAILURE() << "merged a damaged source";
  } catch (const PdfInputError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("PDF 4 could not be read: ", 0), 0u) << e.what();
  }
}

TEST(PasswordBytes, PerRevision) {
  // The letter ä is the two bytes C3 A4 in UTF-8, kept for revision 6 and reduced to the single
  // byte E4 for revision 4. Revision 3 cuts 40 characters to 32.
  EXPECT_EQ(passwordBytesForRevision("p\xC3\xA4ss", 6), "p\xC3\xA4ss");
  EXPECT_EQ(passwordBytesForRevision("p\xC3\xA4ss", 4), "p\xE4ss");
  EXPECT_EQ(passwordBytesForRevision(std::string(40, 'a'), 3).size(), 32u);
}

}  // namespace
}  // namespace tarnwick::pdf
