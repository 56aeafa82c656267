// Chosen pages: the range parser every command shares, and split, merge and PDF to images
// limited to them.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Pl_Buffer.hh>

#include "core/pdf/merge_pdfs.h"
#include "core/pdf/page_ranges.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/pdf_to_images.h"
#include "core/pdf/split_pdf.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;

// The defaults let each case give only the argument its mode is about: a Size case passes an empty
// range and 1 merely to reach `mb`.
SplitChoice choiceOf(SplitMode mode, std::string ranges = "", int every = 1, double mb = 10) {
  SplitChoice c;
  c.mode = mode;
  c.ranges = std::move(ranges);
  c.every = every;
  c.maxSizeMb = mb;
  return c;
}

// Which "Page N" each page of a PDF shows, read from its content.
std::vector<int> pageLabels(const Bytes& pdf) {
  QPDF q;
  // qpdf reads from the caller's buffer rather than a copy, so `pdf` has to stay alive as long as
  // `q` does.
  q.processMemoryFile("t", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<int> out;
  for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
    std::string content;
    for (auto& s : page.getPageContents()) {
      // This is the decoded data, so the search below works whether or not the stream is
      // compressed. A page with several streams has them joined first.
      auto data = s.getStreamData();
      content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    const auto at = content.find("(Page ");
    // The searched text is six characters long, so the number starts at `at + 6` and stoi stops at
    // the bracket: "(Page 12)" gives 12. A page without a label gives 0, which keeps one entry per
    // page.
    out.push_back(at == std::string::npos ? 0 : std::stoi(content.substr(at + 6)));
  }
  return out;
}

TEST(PageRanges, ReadsWhatPeopleType) {
  struct Case {
    const char* text;
    std::vector<int> pages;
  };
  // All are read against 8 pages: an open end runs to page 8 and an open start begins at page 1.
  // Empty items between commas are skipped, case and spaces do not matter, and "5,1,5" keeps both
  // its order and its repeat.
  const Case cases[] = {
      {"1-3, 5, 8-", {1, 2, 3, 5, 8}},   {" 2 ,, 4 ", {2, 4}}, {"-3", {1, 2, 3}},    {"7-", {7, 8}},
      {"ALL", {1, 2, 3, 4, 5, 6, 7, 8}}, {"3 - 4", {3, 4}},    {"5,1,5", {5, 1, 5}}, {"6-6", {6}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pagesOfRanges(parsePageRanges(c.text, 8)), c.pages) << c.text;
  // Here an empty or blank text means every page, whereas parsePageRanges refuses it as an empty
  // range in the next test.
  EXPECT_EQ(chosenPages("", 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(chosenPages(" ", 2), (std::vector<int>{1, 2}));
}

TEST(PageRanges, RefusesWithOneSentence) {
  struct Case {
    const char* text;
    RepeatedPages repeated;
    const char* sentence;
  };
  const auto allowed = RepeatedPages::Allowed, refused = RepeatedPages::Refused;
  // The twenty-digit number is expected back as 1000000000, so a number too long for an int still
  // gets the ordinary sentence instead of overflowing. A lone "-" is refused although either side
  // alone may be left open. Repeats name only the shared pages: "1-4, 3-6" overlap in 3-4, and "5,
  // 2-5" in the single page 5, which changes the wording.
  const Case cases[] = {
      {"9", allowed, "Page 9 does not exist: the document has 8 pages"},
      {"3-12", allowed, "Page 12 does not exist: the document has 8 pages"},
      {"0", allowed, "Page 0 does not exist: the document has 8 pages"},
      {"99999999999999999999", allowed, "Page 1000000000 does not exist: the document has 8 pages"},
      {"", allowed, "The page range is empty"},
      {" , ,", allowed, "The page range is empty"},
      {"5-3", allowed, "\"5-3\" is reversed: write 3-5"},
      {"x", allowed, "\"x\" is not a page number or range"},
      {"1-2-3", allowed, "\"1-2-3\" is not a page number or range"},
      {"-", allowed, "\"-\" is not a page number or range"},
      {"1.5", allowed, "\"1.5\" is not a page number or range"},
      {"1-4, 3-6", refused, "Pages 3-4 are chosen twice"},
      {"5, 2-5", refused, "Page 5 is chosen twice"},
      {"1-8, all", refused, "Pages 1-8 are chosen twice"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf([&] { parsePageRanges(c.text, 8, c.repeated); }), c.sentence) << c.text;
  // One page takes the singular "1 page".
  EXPECT_EQ(failureOf([] { parsePageRanges("2", 1); }),
            "Page 2 does not exist: the document has 1 page");
  // The type matters as well as the sentence: code that catches std::invalid_argument must go on
  // catching these refusals.
  EXPECT_THROW(parsePageRanges("9", 8), std::invalid_argument);
  // Repeats are fine where pages may come twice.
  EXPECT_NO_THROW(parsePageRanges("1-4, 3-6", 8));
}

TEST(SplitChoices, PartsAreNamedByTheirPages) {
  const Bytes pdf = makeLetterPdf(8);
  struct Case {
    SplitChoice choice;
    std::vector<std::string> names;
    std::vector<std::vector<int>> pages;
  };
  // Ranges give one part for each item in the order typed, so "6-, -2" puts pages 6-8 first. On 8
  // pages "8-" holds a single page and is named like one. Every 3 leaves a shorter last part, 7-8,
  // and a step past the end gives one part with everything.
  const Case cases[] = {
      {choiceOf(SplitMode::Ranges, "1-3, 5, 8-"),
       {"r-pages-1-3.pdf", "r-page-5.pdf", "r-page-8.pdf"},
       {{1, 2, 3}, {5}, {8}}},
      {choiceOf(SplitMode::Ranges, "6-, -2"),
       {"r-pages-6-8.pdf", "r-pages-1-2.pdf"},
       {{6, 7, 8}, {1, 2}}},
      {choiceOf(SplitMode::Every, "", 3),
       {"r-pages-1-3.pdf", "r-pages-4-6.pdf", "r-pages-7-8.pdf"},
       {{1, 2, 3}, {4, 5, 6}, {7, 8}}},
      {choiceOf(SplitMode::Every, "", 100), {"r-pages-1-8.pdf"}, {{1, 2, 3, 4, 5, 6, 7, 8}}},
  };
  for (const auto& c : cases) {
    const PdfOutput zip = splitPdfToZip(pdf, "r.pdf", {}, {}, c.choice);
    EXPECT_EQ(zip.name, "r-split.zip");
    // The loop below looks entries up by these names, so a wrong list has to stop the test here.
    ASSERT_EQ(zipEntryNames(zip.bytes), c.names) << c.choice.ranges;
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(pageLabels(zipEntry(zip.bytes, c.names[i])), c.pages[i]) << c.names[i];
  }
  // Every page stays the default, under the names it always had.
  EXPECT_EQ(zipEntryNames(splitPdfToZip(makeLetterPdf(2), "r.pdf").bytes),
            (std::vector<std::string>{"r-page-1.pdf", "r-page-2.pdf"}));
  // The parser allows repeats unless told otherwise, so this shows that splitting asks for them to
  // be refused.
  EXPECT_EQ(failureOf([&] {
              splitPdfToZip(pdf, "r.pdf", {}, {}, choiceOf(SplitMode::Ranges, "1-4, 3-6"));
            }),
            "Pages 3-4 are chosen twice");
  EXPECT_EQ(
      failureOf([&] { splitPdfToZip(pdf, "r.pdf", {}, {}, choiceOf(SplitMode::Ranges, "9")); }),
      "Page 9 does not exist: the document has 8 pages");
}

// The letter PDF with top-level bookmarks at the pages given (from 1) and their titles.
Bytes withBookmarks(const Bytes& pdf, const std::vector<std::pair<int, std::string>>& marks) {
  QPDF q;
  q.processMemoryFile("t", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  // The outline root is made indirect first because each item refers back to it as its parent, and
  // it refers to the items in turn.
  auto outlines = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
  std::vector<QPDFObjectHandle> items;
  for (const auto& [page, title] : marks) {
    auto item = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    item.replaceKey("/Parent", outlines);
    auto dest = QPDFObjectHandle::newArray();
    // Bookmarks count pages from 1 and the vector from 0; at() throws for a page the document does
    // not have.
    dest.appendItem(pages.at(static_cast<std::size_t>(page - 1)).getObjectHandle());
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    item.replaceKey("/Dest", dest);
    items.push_back(item);
  }
  // Outline items form a doubly linked list. A reader starts at /First and follows /Next, so
  // without these links it would find only the first bookmark. The list keeps the order of
  // `marks`, not of the pages.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) items[i].replaceKey("/Prev", items[i - 1]);
    if (i + 1 < items.size()) items[i].replaceKey("/Next", items[i + 1]);
  }
  // front() and back() need at least one item, so `marks` must not be empty.
  outlines.replaceKey("/First", items.front());
  outlines.replaceKey("/Last", items.back());
  outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
  q.getRoot().replaceKey("/Outlines", outlines);
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

TEST(SplitChoices, BookmarksNamePartsFromTheirTitles) {
  // Out of page order, one page with two bookmarks, a repeated title, one the file system
  // would not like, and pages before the first bookmark.
  const Bytes pdf = withBookmarks(
      makeLetterPdf(9),
      {{3, "Intro"}, {5, "Part: one/two"}, {8, "Intro"}, {5, "Second on 5"}, {9, "   "}});
  // Parts come in page order although the bookmark for page 8 is listed before those for page 5.
  // Pages 1-2, ahead of the first bookmark, are named by their numbers, as is page 9 with its
  // blank title. The second bookmark on page 5 starts no part of its own, the colon, space and
  // slash each become an underscore, and the second "Intro" gets "-2".
  const PdfOutput zip = splitPdfToZip(pdf, "book.pdf", {}, {}, choiceOf(SplitMode::Bookmarks, ""));
  const std::vector<std::string> names = {"book-pages-1-2.pdf", "book-Intro.pdf",
                                          "book-Part__one_two.pdf", "book-Intro-2.pdf",
                                          "book-page-9.pdf"};
  ASSERT_EQ(zipEntryNames(zip.bytes), names);
  const std::vector<std::vector<int>> pages = {{1, 2}, {3, 4}, {5, 6, 7}, {8}, {9}};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(pageLabels(zipEntry(zip.bytes, names[i])), pages[i]) << names[i];
  EXPECT_EQ(failureOf([] {
              splitPdfToZip(makeLetterPdf(2), "b.pdf", {}, {}, choiceOf(SplitMode::Bookmarks, ""));
            }),
            "This PDF has no bookmarks to split at");
}

TEST(SplitChoices, SizePartsStayWithinTheLimitAndCoverEveryPage) {
  // Pages of different weights: every fourth one carries 40 KB of content.
  std::vector<TestPage> pages(13);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pages[i].content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    // The index counts from 0, so pages 1, 5, 9 and 13 are the heavy ones. The added lines are PDF
    // comments, which draw nothing, and their changing numbers keep the content from deflating to
    // almost nothing.
    if (i % 4 == 0) {
      for (int k = 0; k < 4000; ++k) pages[i].content += "\n% " + std::to_string(k * 7919 + i);
    }
  }
  const Bytes pdf = makePdf(pages);
  // The limits run from about 31 KB, less than a heavy page's raw content, up to one that holds
  // the whole document.
  for (double mb : {0.03, 0.06, 0.2, 10.0}) {
    const PdfOutput zip = splitPdfToZip(pdf, "s.pdf", {}, {}, choiceOf(SplitMode::Size, "", 1, mb));
    std::vector<int> all;
    for (const auto& name : zipEntryNames(zip.bytes)) {
      const Bytes part = zipEntry(zip.bytes, name);
      const auto labels = pageLabels(part);
      // Only a page larger than the limit by itself may exceed it.
      if (labels.size() > 1) {
        EXPECT_LE(part.size(), mb * 1024 * 1024) << name;
      }
      // Labels are gathered in the order of the parts, so the comparison below fails if a page is
      // lost, repeated or moved.
      all.insert(all.end(), labels.begin(), labels.end());
    }
    std::vector<int> expected(13);
    for (int i = 0; i < 13; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(all, expected) << mb;
    if (mb == 10.0) {
      EXPECT_EQ(zipEntryNames(zip.bytes), (std::vector<std::string>{"s-pages-1-13.pdf"}));
    }
  }
}

TEST(MergeChoices, EachSourceGivesItsRange) {
  const Bytes a = makeLetterPdf(5), b = makeLetterPdf(3);
  const std::span<const std::uint8_t> both[] = {a, b};
  const std::span<const std::uint8_t> three[] = {a, b, a};
  int pages = 0;
  // A semicolon separates the sources. The first gives 4, 5 and 1, and the empty entry after it
  // means all three pages of the second, six in total.
  EXPECT_EQ(pageLabels(mergePdfs(both, &pages, {}, "4-, 1;")),
            (std::vector<int>{4, 5, 1, 1, 2, 3}));
  EXPECT_EQ(pages, 6);
  // Three sources need two semicolons; the third one here only closes the list and does not count
  // as a fourth file.
  EXPECT_EQ(pageLabels(mergePdfs(three, nullptr, {}, ";2;;")),
            (std::vector<int>{1, 2, 3, 4, 5, 2, 1, 2, 3, 4, 5}));
  EXPECT_EQ(pageLabels(mergePdfs(both)).size(), 8u);
  // The sentence is prefixed with the source's place in the list, counted from 1, so the user
  // knows which range to correct.
  EXPECT_EQ(failureOf([&] { mergePdfs(three, nullptr, {}, ";2;5-3"); }),
            "PDF 3: \"5-3\" is reversed: write 3-5");
  EXPECT_EQ(failureOf([&] { mergePdfs(both, nullptr, {}, "9;"); }),
            "PDF 1: Page 9 does not exist: the document has 5 pages");
  EXPECT_EQ(failureOf([&] { mergePdfs(both, nullptr, {}, "1;2;3"); }),
            "The page ranges name 3 files, but 2 were given");
}

TEST(RenderChoices, ARangeKeepsThePagesOwnNumbers) {
  const Bytes pdf = makeLetterPdf(6);
  PdfToImagesOptions options;
  options.format = "jpeg";
  options.scale = 1;
  options.range = "5-, 2";
  const PdfOutput zip = pdfToImages(pdf, "m.pdf", options);
  // Entries follow the typed order and carry the document's page numbers, not their position in
  // the selection.
  EXPECT_EQ(zipEntryNames(zip.bytes),
            (std::vector<std::string>{"m-page-5.jpeg", "m-page-6.jpeg", "m-page-2.jpeg"}));
  // The range wins over "first page only"; one page is the image itself.
  options.firstPageOnly = true;
  options.range = "4";
  EXPECT_EQ(pdfToImages(pdf, "m.pdf", options).name, "m-page-4.jpeg");
  options.range = "7";
  EXPECT_EQ(failureOf([&] { pdfToImages(pdf, "m.pdf", options); }),
            "Page 7 does not exist: the document has 6 pages");
}

}  // namespace
}  // namespace tarnwick::pdf
