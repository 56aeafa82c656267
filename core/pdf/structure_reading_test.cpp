/*
 * Checks the quick structural reading of a PDF against the slower full one, since the two must not
 * disagree. Small builders write raw PDFs with odd page trees, and one shared helper compares both
 * readings on healthy files. The tests start with the dictionary and object scanners, then cover
 * counts on fixtures and installed manuals. The last ones cover files where the quick reading
 * gives no value and the wrappers must fall back, and encrypted files.
 */
#include "core/pdf/structure_reading.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pdf/object_text_scan.h"
#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/pdf_to_images.h"

namespace tarnwick::pdf {
namespace {

using testing::Bytes;

using testing::rawPdf;

// Pages under two levels of /Pages nodes (2 -> 3, 4 -> leaves), with a /Count that lies.
Bytes nestedTree(const std::string& count) {
  // Objects are numbered by their place in the list, so the references must follow its order. The
  // leaves are objects 5, 6 and 7, three pages in all; object 6 carries a null /Kids and still has
  // to count as a page.
  return rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + count + " >>",
                 "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
                 "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >>",
                 "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] /Kids null >>",
                 "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 10 10] >>"});
}

// A chain of single-kid nodes ending in one page, so only the nesting varies. Nodes take numbers 2
// to depth + 1 and the page takes depth + 2: a depth of 200 gives nodes 2 to 201 and page 202.
Bytes deepTree(int depth) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  // Node i is object 2 + i, so its only kid is the next object, 3 + i; for the last node that is
  // the page pushed after the loop.
  for (int i = 0; i < depth; ++i)
    objects.push_back("<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /MediaBox [0 0 100 100] >>");
  return rawPdf(objects);
}

// The page-tree walk reads /Type and /Kids of the node itself, never of a value inside it.
TEST(StructureReading, ScansTheNodesOwnKeysThroughAnySyntax) {
  using Kind = ScannedValue::Kind;
  // Keys are given without their slash, and the results are looked up in the same form.
  const std::vector<std::string_view> keys{"Type", "Kids"};
  struct Case {
    std::string text;
    std::optional<Kind> kids;  // unset: no /Kids of its own
    // Filled for an array of references only. The other kinds expect it empty, so a partly
    // readable array such as [3 0 R 4] must not leave its first reference behind.
    std::vector<ObjectReference> references = {};
    std::string type = "";
  };
  // The middle rows hide a second /Kids in a nested dictionary, a string with escaped and nested
  // parentheses, and a comment. Taking one of those for the node's own key would turn a page into
  // an inner node.
  const Case cases[] = {
      {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       Kind::ReferenceArray,
       {{3, 0}, {4, 0}},
       "Pages"},
      {"<</Type/Page/Kids 12 0 R>>", Kind::Reference, {}, "Page"},
      {"<< /Resources << /Kids [9 0 R] /Type /Pages >> /Type /Page >>", std::nullopt, {}, "Page"},
      {"<< /T (a string with >> and /Kids [1 0 R], \\) \\\\ (nested) ) /Type /Page >>",
       std::nullopt,
       {},
       "Page"},
      {"<< /A <4B696473> /B [1.5 -2 true null (x) <<>>] % /Kids [5 0 R]\n/Type /Page >>",
       std::nullopt,
       {},
       "Page"},
      {"<< /Kids [3 0 R 4] >>", Kind::Other},
      {"<< /Kids null >>", Kind::Null},
      {"<< /Kids [] >>", Kind::ReferenceArray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto node = scanDictionary(c.text, keys);
    ASSERT_TRUE(node);
    auto kids = node->find("Kids");
    // Presence is asserted first, because the checks below dereference the iterator.
    ASSERT_EQ(kids != node->end(), c.kids.has_value());
    if (c.kids) {
      EXPECT_EQ(kids->second.kind, *c.kids);
      EXPECT_EQ(kids->second.references, c.references);
      // The one row with a lone reference names object 12, hence the fixed number here.
      if (*c.kids == Kind::Reference) {
        EXPECT_EQ(kids->second.reference, (ObjectReference{12, 0}));
      }
    }
    // An empty type means the row makes no claim about /Type.
    if (!c.type.empty()) {
      EXPECT_EQ(node->at("Type").name, c.type);
    }
  }
  // Anything it cannot read plainly goes to the full parser.
  for (const char* text : {"<< /K#69ds [3 0 R] >>", "<< /Kids [3 0 R] /Kids [4 0 R] >>",
                           "<< /Kids [3 0 R >>", "<< /Type /Page >> trailing", "(not a dictionary)",
                           "<< /A (unclosed >>", "<< /A { 1 } >>", "<< /A obj >>"})
    EXPECT_FALSE(scanDictionary(text, keys)) << text;
  // A hundred arrays opened and none closed: the scan has to give up with no value.
  std::string deep = "<< /A ";
  for (int i = 0; i < 100; ++i) deep += "[";
  EXPECT_FALSE(scanDictionary(deep, keys));

  const std::string file =
      "%PDF-1.7\n7 0 obj\n<< /Type /Page >>\nendobj\n8 0 obj << /Length 1 "
      ">> stream\nx\nendstream endobj";
  // The header line is 9 bytes long, so object 7 starts at offset 9. The text returned runs from
  // just after "obj", keeping that newline, and stops before the newline ahead of "endobj".
  EXPECT_EQ(indirectObjectText(file, 9, {7, 0}), "\n<< /Type /Page >>");
  // Number and generation both have to match what stands at the offset, so a wrong cross-reference
  // entry is noticed.
  EXPECT_FALSE(indirectObjectText(file, 9, {7, 1}));
  EXPECT_FALSE(indirectObjectText(file, 9, {6, 0}));
  EXPECT_FALSE(indirectObjectText(file, file.find("8 0 obj"), {8, 0}));  // a stream
  // An offset beyond the end gives no value instead of reading out of bounds.
  EXPECT_FALSE(indirectObjectText(file, file.size() + 5, {7, 0}));
}

// The full readings: the object model's page list and the renderer's count.
void expectAgreement(const Bytes& pdf, const std::string& what) {
  const auto structure = readDocumentStructure(pdf);
  // Ends this helper alone, not the calling test, which goes on to its next file; the label tells
  // which one failed.
  ASSERT_TRUE(structure) << what;
  EXPECT_FALSE(structure->encrypted) << what;
  EXPECT_EQ(structure->pageCount, PdfObjectModel::load(pdf).pageCount()) << what;
  EXPECT_EQ(structure->pageCount, pdfPageCount(pdf)) << what;
  EXPECT_EQ(pageCountFromStructure(pdf), structure->pageCount) << what;
  EXPECT_FALSE(protectionFromStructure(pdf)) << what;
  const auto both = pageCountAndProtectionFromStructure(pdf);
  EXPECT_EQ(both.pageCount, structure->pageCount) << what;
  EXPECT_FALSE(both.encrypted) << what;
}

TEST(StructureReading, CountAgreesWithTheFullReadingOnFixtures) {
  std::vector<testing::TestPage> boxes(5);
  boxes[2].rotate = 90;
  const struct {
    std::string name;
    Bytes pdf;
  } cases[] = {
      {"one page", testing::makeLetterPdf(1)},
      {"37 pages", testing::makeLetterPdf(37)},
      {"inherited boxes", testing::makePdf(boxes, true)},
      // Written with object streams and a cross-reference stream.
      {"object streams", PdfObjectModel::load(testing::makeLetterPdf(150)).save()},
      {"nested tree", nestedTree("3")},
      {"within the depth bound", deepTree(200)},
  };
  for (const auto& c : cases) expectAgreement(c.pdf, c.name);
}

// Manuals shipped by Debian's documentation packages, where installed.
TEST(StructureReading, CountAgreesWithTheFullReadingOnRealManuals) {
  const char* manuals[] = {
      "/usr/share/doc/asymptote/asymptote.pdf", "/usr/share/doc/gnuplot/gnuplot.pdf",
      "/usr/share/R/doc/manual/R-exts.pdf", "/usr/share/R/doc/manual/fullrefman.pdf"};
  int read = 0;
  for (const char* path : manuals) {
    if (!std::filesystem::exists(path)) continue;
    expectAgreement(testing::readFile(path), path);
    ++read;
  }
  // Skipped only when none of the paths exists; a single manual is enough for the test to count.
  if (read == 0) GTEST_SKIP() << "no manual installed";
}

TEST(StructureReading, CountIsOfLeavesNotOfTheCountEntry) {
  // Too high, too low, negative and not even a number: the three leaves must be counted each time.
  for (const char* count : {"99", "1", "-4", "(three)"}) {
    const auto structure = readDocumentStructure(nestedTree(count));
    ASSERT_TRUE(structure) << count;
    EXPECT_EQ(structure->pageCount, 3) << count;
  }
}

// Documents the reading does not vouch for get the full reading's answer or failure.
TEST(StructureReading, UnusualDocumentsGoThroughTheFullReading) {
  // The last case below keeps only the first three quarters of this file and so loses its end,
  // where the cross-reference data is located from.
  const Bytes letter = testing::makeLetterPdf(2);
  const struct {
    std::string name;
    Bytes pdf;
  } cases[] = {
      {"kid pointing back to the root node",
       rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] >>",
               "<< /Type /Page /MediaBox [0 0 10 10] >>"})},
      {"same page twice",
       rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>",
               "<< /Type /Page /MediaBox [0 0 10 10] >>"})},
      {"kid that is not a dictionary",
       rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
               "(not a page)"})},
      {"empty node", rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"})},
      {"no cross-reference table",
       Bytes(letter.begin(), letter.begin() + static_cast<long>(letter.size() * 3 / 4))},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(readDocumentStructure(c.pdf)) << c.name;
    int full = -1;
    try {
      // The full reading decides what is expected: if it throws, the wrapper must throw too, and
      // there is no count left to compare.
      full = pdfPageCount(c.pdf);
    } catch (const std::exception&) {
      EXPECT_ANY_THROW(pageCountFromStructure(c.pdf)) << c.name;
      continue;
    }
    EXPECT_EQ(pageCountFromStructure(c.pdf), full) << c.name;
    const auto both = pageCountAndProtectionFromStructure(c.pdf);
    EXPECT_EQ(both.pageCount, full) << c.name;
    EXPECT_EQ(both.encrypted, checkPdfProtection(c.pdf)) << c.name;
  }

  // Far past the 256 levels allowed. The quick reading gives no value, and the error text checked
  // below has to come through the fallback.
  const Bytes deep = deepTree(20000);
  EXPECT_FALSE(readDocumentStructure(deep));
  try {
    pageCountFromStructure(deep);
    // Reached only if no exception was thrown, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "deep tree counted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("nested more than 256 levels"), std::string::npos);
  }
  const Bytes junk = {'%', 'P', 'D', 'F'};
  EXPECT_FALSE(readDocumentStructure(junk));
  EXPECT_THROW(protectionFromStructure(junk), std::runtime_error);
  EXPECT_THROW(pageCountFromStructure(junk), std::exception);
}

TEST(StructureReading, ProtectionMatchesTheFullReading) {
  const Bytes letter = testing::makeLetterPdf(3);
  // Two methods with two user passwords make four files, all with the same owner password.
  for (const char* method : {"rc4-128", "aes-256"}) {
    for (const char* user : {"", "pw"}) {
      const Bytes locked = testing::encryptPdf(letter, user, "owner", method);
      const std::string what = std::string(method) + " user '" + user + "'";
      EXPECT_TRUE(checkPdfProtection(locked)) << what;
      // Encrypted counts as protected even when the empty user password opens the file.
      EXPECT_TRUE(protectionFromStructure(locked)) << what;
      // An empty user password opens: the renderer counts it.
      if (*user == '\0') {
        EXPECT_EQ(pageCountFromStructure(locked), 3) << what;
        const auto both = pageCountAndProtectionFromStructure(locked);
        EXPECT_EQ(both.pageCount, 3) << what;
        EXPECT_TRUE(both.encrypted) << what;
      } else {
        // Asked together, the count's failure comes first, as pdf-info reported it.
        EXPECT_THROW(pageCountAndProtectionFromStructure(locked), PdfEncryptedError) << what;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::pdf
