// Organising pages: order, turns, repeats and inserted pages, and what travels with them
// (links, outline, named destinations, form fields) or is taken out with the pages gone.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/organise_pdf.h"
#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/pdf_test_fixtures.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;
using Handle = QPDFObjectHandle;

// A parsed PDF for building fixtures and checking results. qpdf reads from the memory it is given
// without copying it, so `bytes` is declared before `q`: it is filled first and destroyed last.
struct Opened {
  explicit Opened(const Bytes& pdf) : bytes(pdf) {
    q.processMemoryFile("t", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto& p : QPDFPageDocumentHelper(q).getAllPages()) pages.push_back(p.getObjectHandle());
  }
  // Writes the document with the edits made through `q` and the page handles. The result is copied
  // out, as the buffer ends with this call.
  Bytes write() {
    QPDFWriter w(q);
    w.setOutputMemory();
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
  }
  // Finds a page by object id, so a destination can be checked against a position in the output;
  // -1 when it leads to no page of the tree.
  int pageIndex(Handle page) {
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (pages[i].getObjGen() == page.getObjGen()) return static_cast<int>(i);
    return -1;
  }
  // Tells which source page this is by the text drawn on it, wherever it now stands. "(Page " is
  // six characters long and stoi stops at the bracket, so "(Page 3) Tj" gives 3. A page without
  // such text gives 0.
  int label(std::size_t index) {
    std::string content;
    for (auto& s : QPDFPageObjectHelper(pages.at(index)).getPageContents()) {
      auto data = s.getStreamData();
      content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    const auto at = content.find("(Page ");
    return at == std::string::npos ? 0 : std::stoi(content.substr(at + 6));
  }
  std::vector<int> labels() {
    std::vector<int> out;
    for (std::size_t i = 0; i < pages.size(); ++i) out.push_back(label(i));
    return out;
  }
  // Gives an empty list for a page without annotations; an index past the last page throws.
  std::vector<Handle> annots(std::size_t index) {
    Handle a = pages.at(index).getKey("/Annots");
    return a.isArray() ? a.getArrayAsVector() : std::vector<Handle>{};
  }
  Bytes bytes;
  QPDF q;
  std::vector<Handle> pages;
};

// An explicit destination: the page object itself, then how to fit it in the window.
Handle dest(Handle page) {
  auto d = Handle::newArray();
  d.appendItem(page);
  d.appendItem(Handle::newName("/Fit"));
  return d;
}

// Makes a link that holds its target directly in /Dest or, for any other key, in the /D of a GoTo
// action. These are the two forms targetKept reads. The target may be an array or the string of a
// named destination.
Handle link(QPDF& q, Handle target, const std::string& key = "/Dest") {
  auto a = q.makeIndirectObject(
      Handle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 100 20] /Border [0 0 0] >>"));
  if (key == "/Dest")
    a.replaceKey("/Dest", target);
  else
    a.replaceKey("/A", Handle::parse("<< /S /GoTo >>")), a.getKey("/A").replaceKey("/D", target);
  return a;
}

// The entry has no neighbours or children yet; chain() or the test itself adds them.
Handle outlineItem(QPDF& q, Handle parent, const std::string& title, Handle page) {
  auto item = q.makeIndirectObject(Handle::newDictionary());
  item.replaceKey("/Title", Handle::newUnicodeString(title));
  item.replaceKey("/Parent", parent);
  item.replaceKey("/Dest", dest(page));
  return item;
}

// Links the items as children of `parent`. It needs at least one item, because it takes the first
// and the last. The positive /Count makes the parent an open entry.
void chain(Handle parent, std::vector<Handle> items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) items[i].replaceKey("/Prev", items[i - 1]);
    if (i + 1 < items.size()) items[i].replaceKey("/Next", items[i + 1]);
  }
  parent.replaceKey("/First", items.front());
  parent.replaceKey("/Last", items.back());
  parent.replaceKey("/Count", Handle::newInteger(static_cast<long long>(items.size())));
}

// Field and widget are one object here, so the same handle goes into both the form's /Fields and
// the page's /Annots. keepField matches such a field by its own id, without looking for kids.
Handle textField(QPDF& q, Handle page, const std::string& name) {
  auto f = q.makeIndirectObject(Handle::parse(
      "<< /FT /Tx /Type /Annot /Subtype /Widget /Rect [72 600 272 620] /DA (/Helv 12 Tf 0 g) >>"));
  f.replaceKey("/T", Handle::newUnicodeString(name));
  f.replaceKey("/P", page);
  return f;
}

// Creates the array on first use, as appending needs one to be there.
void addAnnot(Handle page, Handle annot) {
  if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", Handle::newArray());
  page.getKey("/Annots").appendItem(annot);
}

// Four pages: page 1 links to page 2, to named "four" and to the web; outline A -> 1,
// B -> 2 with B1 -> 3 under it, C -> named "four"; text fields "name" on 2 and "sig" on 4.
Bytes richDocument() {
  Opened d(makeLetterPdf(4));
  QPDF& q = d.q;
  auto& p = d.pages;
  // A name tree lists keys and values by turns in one array, hence the two appends: the name, then
  // its destination.
  auto names = Handle::parse("<< /Dests << /Names [] >> >>");
  names.getKey("/Dests").getKey("/Names").appendItem(Handle::newString("four"));
  names.getKey("/Dests").getKey("/Names").appendItem(dest(p[3]));
  q.getRoot().replaceKey("/Names", names);
  addAnnot(p[0], link(q, dest(p[1])));
  // Goes through both indirections at once: a GoTo action whose /D is a name to be looked up in
  // the tree.
  addAnnot(p[0], link(q, Handle::newString("four"), "/A"));
  auto web =
      q.makeIndirectObject(Handle::parse("<< /Type /Annot /Subtype /Link /Rect [0 30 100 50] /A << "
                                         "/S /URI /URI (https://example.org) >> >>"));
  addAnnot(p[0], web);
  auto outlines = q.makeIndirectObject(Handle::parse("<< /Type /Outlines >>"));
  auto a = outlineItem(q, outlines, "A", p[0]);
  auto b = outlineItem(q, outlines, "B", p[1]);
  auto c = outlineItem(q, outlines, "C", p[3]);
  // Replaces the explicit destination, so C can only be judged by way of the name tree.
  c.replaceKey("/Dest", Handle::newString("four"));
  auto b1 = outlineItem(q, b, "B1", p[2]);
  chain(b, {b1});
  chain(outlines, {a, b, c});
  q.getRoot().replaceKey("/Outlines", outlines);
  auto name = textField(q, p[1], "name");
  auto sig = textField(q, p[3], "sig");
  addAnnot(p[1], name);
  addAnnot(p[3], sig);
  auto form = Handle::parse("<< /Fields [] /DA (/Helv 0 Tf 0 g) >>");
  form.getKey("/Fields").appendItem(name);
  form.getKey("/Fields").appendItem(sig);
  q.getRoot().replaceKey("/AcroForm", form);
  return d.write();
}

// Lists the titles in reading order, two spaces deeper for each level, by following /First and
// /Next. It shows the links as they were written anew; a loop left in them would keep it from
// ending.
std::vector<std::string> outlineTitles(Handle first) {
  std::vector<std::string> out;
  for (Handle h = first; h.isDictionary(); h = h.getKey("/Next")) {
    out.push_back(h.getKey("/Title").getUTF8Value());
    for (auto& kid : outlineTitles(h.getKey("/First"))) out.push_back("  " + kid);
  }
  return out;
}

// Counts page objects in the whole file, not just those in the page tree. A removed page that a
// link, an outline entry or a field still reaches would show up here.
int pageObjectsWritten(QPDF& q) {
  int n = 0;
  for (auto& o : q.getAllObjects())
    if (o.isDictionary() && o.getKey("/Type").isName() && o.getKey("/Type").getName() == "/Page")
      ++n;
  return n;
}

// Sorted, so the checks don't depend on the order of the form's fields.
std::vector<std::string> fieldNames(QPDF& q) {
  std::vector<std::string> out;
  for (auto& f : QPDFAcroFormDocumentHelper(q).getFormFields())
    out.push_back(f.getFullyQualifiedName());
  std::sort(out.begin(), out.end());
  return out;
}

// The spans only view `files`, which lives until organisePdf has returned bytes of its own.
Bytes organised(const std::vector<Bytes>& files, const std::string& plan,
                const std::string& password = "") {
  std::vector<std::span<const std::uint8_t>> spans(files.begin(), files.end());
  return organisePdf(spans, plan, password);
}

TEST(OrganisePdf, OrderTurnsAndRepeats) {
  std::vector<TestPage> pages(3);
  // Each page draws its own number, which label() reads back after the reordering.
  for (int i = 0; i < 3; ++i)
    pages[i].content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
  pages[0].rotate = 90;
  // The tree's rotation and boxes, which each page inherits, come along with it.
  const Bytes source = makePdf(pages, true);
  Opened out(organised({source}, "0:3, 0:1:270,0:3:90 ,0:2:180"));
  EXPECT_EQ(out.labels(), (std::vector<int>{3, 1, 3, 2}));
  std::vector<long long> turns;
  for (auto& p : out.pages) {
    Handle r = QPDFPageObjectHelper(p).getAttribute("/Rotate", false);
    turns.push_back(r.isInteger() ? r.getIntValue() : 0);
  }
  // Each page starts at 90 degrees, page 1 by its own entry and the others from the tree. Page 3
  // stays at 90, page 1 gets 90 + 270 = 360, which is 0, page 3 again gets 90 + 90 = 180, and page
  // 2 gets 90 + 180 = 270.
  EXPECT_EQ(turns, (std::vector<long long>{90, 0, 180, 270}));
  // The repeated page must be an object of its own, or its second turn would change the first
  // place too.
  EXPECT_NE(out.pages[0].getObjGen(), out.pages[2].getObjGen());
  EXPECT_TRUE(qpdfCheckPasses(out.bytes));
}

TEST(OrganisePdf, KeepsWhatLeadsToKeptPagesAndDropsTheRest) {
  // Page 2 is shown twice and page 1 once; pages 3 and 4 are left out, and with them the targets
  // of B1 and of the name "four".
  Opened out(organised({richDocument()}, "0:2,0:1:90,0:2"));
  ASSERT_EQ(out.labels(), (std::vector<int>{2, 1, 2}));
  // Pages 3 and 4 are gone for good: nothing refers to them any more.
  EXPECT_EQ(pageObjectsWritten(out.q), 3);
  EXPECT_EQ(outlineTitles(out.q.getRoot().getKey("/Outlines").getKey("/First")),
            (std::vector<std::string>{"A", "B"}));
  // A and B are the only rows left: B lost its one child, and C went with "four".
  EXPECT_EQ(out.q.getRoot().getKey("/Outlines").getKey("/Count").getIntValue(), 2);
  // Page 1's link to page 2 leads to its first place; the one to named "four" is gone.
  auto links = out.annots(1);
  // Of the three links on page 1, the one to "four" is dropped, which leaves the link to page 2
  // and the web link.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(out.pageIndex(links[0].getKey("/Dest").getArrayItem(0)), 0);
  EXPECT_EQ(links[1].getKey("/A").getKey("/S").getName(), "/URI");
  QPDFNameTreeObjectHelper dests(out.q.getRoot().getKey("/Names").getKey("/Dests"), out.q);
  EXPECT_FALSE(dests.hasName("four"));
  // The field of the page shown twice is there twice, each widget on its own page; the one
  // on page 4 is gone.
  const auto names = fieldNames(out.q);
  // The repeated page gets a field of its own. Only the first name is pinned, as the name given to
  // the copy is up to qpdf.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "name");
  EXPECT_NE(out.annots(0).at(0).getObjGen(), out.annots(2).at(0).getObjGen());
  EXPECT_TRUE(qpdfCheckPasses(out.bytes));
}

TEST(OrganisePdf, AHeadingWhosePageIsGoneStaysForItsEntries) {
  // B leads to page 2, which is left out, but its child B1 leads to page 3, which is kept.
  Opened out(organised({richDocument()}, "0:3,0:1"));
  EXPECT_EQ(outlineTitles(out.q.getRoot().getKey("/Outlines").getKey("/First")),
            (std::vector<std::string>{"A", "B", "  B1"}));
  // C is gone, so /Last must have been moved to B.
  Handle b = out.q.getRoot().getKey("/Outlines").getKey("/Last");
  EXPECT_FALSE(b.hasKey("/Dest"));
  // B1 leads to page 3, which the plan puts first.
  EXPECT_EQ(out.pageIndex(b.getKey("/First").getKey("/Dest").getArrayItem(0)), 0);
  EXPECT_TRUE(out.annots(1).size() == 1);  // only the web link: page 2 and "four" are gone
  // The two fields sat on pages 2 and 4, and neither page is written.
  EXPECT_TRUE(fieldNames(out.q).empty());
}

TEST(OrganisePdf, InsertedPagesKeepTheirLinksAmongThemselves) {
  Opened other(makeLetterPdf(2));
  // The link points forward to a page that is copied in its own right, which tests that page
  // copies exist before the annotations arrive.
  addAnnot(other.pages[0], link(other.q, dest(other.pages[1])));
  auto field = textField(other.q, other.pages[0], "name");
  addAnnot(other.pages[0], field);
  other.q.getRoot().replaceKey("/AcroForm", Handle::parse("<< /Fields [] >>"));
  other.q.getRoot().getKey("/AcroForm").getKey("/Fields").appendItem(field);
  const Bytes inserted = other.write();

  // The inserted file's page 2 comes first and its page 1 last, with page 2 of the main document
  // between them, hence the labels 2, 2, 1.
  Opened both(organised({richDocument(), inserted}, "1:2,0:2,1:1"));
  EXPECT_EQ(both.labels(), (std::vector<int>{2, 2, 1}));
  auto links = both.annots(2);
  ASSERT_GE(links.size(), 1u);
  // The link must lead to the copy at the front, not to the main document's page of the same
  // number.
  EXPECT_EQ(both.pageIndex(links[0].getKey("/Dest").getArrayItem(0)), 0);
  // Two fields named "name" meet: the inserted one is renamed, both work.
  EXPECT_EQ(fieldNames(both.q).size(), 2u);
  EXPECT_TRUE(qpdfCheckPasses(both.bytes));

  // Without its target page the inserted link is dropped.
  Opened alone(organised({richDocument(), inserted}, "0:1,1:1"));
  // Page 2 of the inserted file is never copied, so the link's target is null in the copy and
  // pruneLinks drops it.
  std::size_t gotoLinks = 0;
  for (auto& a : alone.annots(1))
    if (a.getKey("/Subtype").getName() == "/Link") ++gotoLinks;
  EXPECT_EQ(gotoLinks, 0u);
  // Just the two planned pages: copying the link must not bring its target page in with it.
  EXPECT_EQ(pageObjectsWritten(alone.q), 2);
}

TEST(OrganisePdf, HostileOutlinesEndAndStayBounded) {
  // An outline whose entries loop back to the first, nested 200 deep, each leading to a
  // page that is left out: the walk ends, keeps no more than its depth bound and writes a
  // file that reads back.
  Opened d(makeLetterPdf(3));
  QPDF& q = d.q;
  auto outlines = q.makeIndirectObject(Handle::parse("<< /Type /Outlines >>"));
  Handle parent = outlines;
  std::vector<Handle> chainOfFirsts;
  // Each entry is the only child of the one before, which makes a single chain 200 levels deep.
  for (int depth = 0; depth < 200; ++depth) {
    auto item = outlineItem(q, parent, "deep", d.pages[2]);
    parent.replaceKey("/First", item);
    parent.replaceKey("/Last", item);
    parent.replaceKey("/Count", Handle::newInteger(1));
    chainOfFirsts.push_back(item);
    parent = item;
  }
  // Ties the deepest entry back to the first. The first is then followed by "loop", which leads
  // back to it again, so there are loops both across the levels and within the top one.
  chainOfFirsts.back().replaceKey("/Next", chainOfFirsts.front());
  auto loop = outlineItem(q, outlines, "loop", d.pages[0]);
  chainOfFirsts.front().replaceKey("/Next", loop);
  loop.replaceKey("/Next", chainOfFirsts.front());
  q.getRoot().replaceKey("/Outlines", outlines);
  Opened out(organised({d.write()}, "0:1,0:2"));
  EXPECT_EQ(out.labels(), (std::vector<int>{1, 2}));
  // The walk cuts the chain at its depth limit. The deepest entry read has no children and leads
  // to page 3, so it goes, and then each one above it in turn. "loop" leads to page 1 and stays;
  // its /Next is an entry already seen, which ends the list.
  EXPECT_EQ(outlineTitles(out.q.getRoot().getKey("/Outlines").getKey("/First")),
            (std::vector<std::string>{"loop"}));
  EXPECT_TRUE(qpdfCheckPasses(out.bytes));
}

// Covers each kind of refusal with the exact sentence the user gets, then the password cases and a
// page tree with a wrong count.
TEST(OrganisePdf, PlansAndFilesItRefuses) {
  const Bytes four = makeLetterPdf(4), two = makeLetterPdf(2);
  struct Case {
    const char* plan;
    const char* sentence;
  };
  // File 0 has four pages and file 1 has two, so each page number is judged against its own file.
  // "45" is a number and fails as a turn, while "-90" fails earlier, because a sign is not a
  // digit.
  const Case cases[] = {
      {"0:5", "Page 5 does not exist: the document has 4 pages"},
      {"1:3", "Page 3 does not exist: the document has 2 pages"},
      {"2:1", "The plan names file 2, but 2 files were given"},
      {"0:1:45", "\"0:1:45\" turns a page by other than 0, 90, 180 or 270 degrees"},
      {"0:1:-90", "\"0:1:-90\" is not a page of the plan (file:page or file:page:turn)"},
      {"0", "\"0\" is not a page of the plan (file:page or file:page:turn)"},
      {"0:1,a:b", "\"a:b\" is not a page of the plan (file:page or file:page:turn)"},
      {"0:1:90:1", "\"0:1:90:1\" is not a page of the plan (file:page or file:page:turn)"},
      {" , ", "The page range is empty"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf([&] { organised({four, two}, c.plan); }), c.sentence) << c.plan;

  const Bytes locked = encryptPdf(four, "secret", "owner", "aes-256");
  EXPECT_THROW(organised({locked}, "0:1"), PdfEncryptedError);
  EXPECT_THROW(organised({locked}, "0:1", "wrong"), PdfEncryptedError);
  // The password is offered for both files although only the first needs it; the other still
  // opens.
  Opened opened(organised({locked, two}, "0:4,1:1", "secret"));
  EXPECT_EQ(opened.labels(), (std::vector<int>{4, 1}));
  // The result is written without encryption, even though the first file, whose document is
  // reused, was locked.
  EXPECT_FALSE(opened.q.isEncrypted());

  // A page tree whose /Count lies is read as the other PDF tools read it: by its pages.
  const Bytes lying = rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"});
  // Two kids stand against a /Count of 5, so page 3 is refused although the count would allow it.
  EXPECT_EQ(failureOf([&] { organised({lying}, "0:3"); }),
            "Page 3 does not exist: the document has 2 pages");
  Opened turned(organised({lying}, "0:2,0:1"));
  EXPECT_EQ(turned.pages.size(), 2u);
  // These pages carry no text, so the width tells them apart: 300 belongs to the second page, now
  // first.
  EXPECT_EQ(turned.pages[0].getKey("/MediaBox").getArrayItem(2).getNumericValue(), 300);
}

}  // namespace
}  // namespace tarnwick::pdf
