/*
 * Builds the output by editing the first file's own object graph instead of starting from an empty
 * PDF, so its catalogue stays in place. All files are opened and the plan is checked against their
 * page counts before any edit. Pages of other files are then copied in, the page tree is written
 * flat in plan order, and annotations follow once all page copies exist. After that, Destinations
 * judges what still leads to a written page, and the pruning steps for names, links and outline
 * share its answers. Pages are told apart by object id throughout, so the first use of a page must
 * be the original object.
 */
#include "core/pdf/organise_pdf.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/pdf/page_ranges.h"
#include "core/pdf/page_rotation.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_object_model_members.h"

namespace tarnwick::pdf {
namespace {

using Handle = QPDFObjectHandle;

// Outlines deeper than this are cut there; real ones stay under ten levels.
constexpr int kMaxOutlineDepth = 64;
// Bounds the recursion of keepField, which also ends a /Kids loop; a field nested deeper counts as
// not kept.
constexpr int kMaxFieldDepth = 64;

// Reads an unsigned number with blanks around it allowed. Any other character gives nullopt, a
// sign included, so a turn of "-90" is refused as malformed and callers never see a negative
// value.
std::optional<long long> digits(std::string_view s) {
  s = trimmedBlanks(s);
  // Twelve digits reach 999,999,999,999 at most, so the sum below can't overflow a long long.
  if (s.empty() || s.size() > 12) return std::nullopt;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Splits at the first two colons only. A third colon stays in the turn part, where digits()
// refuses it: "0:1:90:1" gives the turn "90:1". The form is checked first, then the file, the page
// and the turn, so each later check can rely on the ones before it.
PlannedPage parseEntry(std::string_view entry, std::span<const int> pageCounts) {
  const auto bad = [&] {
    return std::invalid_argument("\"" + std::string(entry) +
                                 "\" is not a page of the plan (file:page or file:page:turn)");
  };
  const std::size_t first = entry.find(':');
  if (first == std::string_view::npos) throw bad();
  const std::size_t second = entry.find(':', first + 1);
  const auto file = digits(entry.substr(0, first));
  // For "0:3:90" the colons are at 1 and 3, so the page is 3 - 1 - 1 = 1 character long. Without a
  // second colon the page runs to the end.
  const auto page = digits(entry.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  // A missing turn means 0, but an empty one, as in "0:1:", is malformed.
  const auto turn =
      second == std::string_view::npos ? std::optional(0LL) : digits(entry.substr(second + 1));
  if (!file || !page || !turn) throw bad();
  // This must come before the page count is looked up, as the file number is the index.
  if (*file >= static_cast<long long>(pageCounts.size()))
    throw std::invalid_argument("The plan names file " + std::to_string(*file) + ", but " +
                                std::to_string(pageCounts.size()) +
                                (pageCounts.size() == 1 ? " file was given" : " files were given"));
  const int count = pageCounts[static_cast<std::size_t>(*file)];
  // The page may have up to twelve digits, more than an int holds. It is capped at 1,000,000,000
  // for the message only; the entry is refused either way.
  if (*page < 1 || *page > count)
    throw std::invalid_argument(
        missingPageText(*page > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(*page), count));
  if (*turn != 0 && *turn != 90 && *turn != 180 && *turn != 270)
    throw std::invalid_argument("\"" + std::string(entry) +
                                "\" turns a page by other than 0, 90, 180 or 270 degrees");
  // The casts lose nothing, as all three values have passed their range checks.
  return {static_cast<int>(*file), static_cast<int>(*page), static_cast<int>(*turn)};
}

// One opened file. The page handles belong to the QPDF inside the model, so they are used only
// while the model lives. `pages` and `rotations` run in parallel, both indexed by page number
// minus one.
struct Source {
  PdfObjectModel model;
  std::vector<Handle> pages;
  std::vector<int> rotations;
};

// Opens one file and makes its pages ready to be moved. `index` serves the error text only:
// failures of file 0 pass unchanged, while those of file 2 begin with "Inserted PDF 2: ".
Source openSource(std::span<const std::uint8_t> bytes, std::string_view password, int index) {
  // Tries without the password first, so one password can be given for a mix of locked and open
  // files. The second attempt is made only when there is a password and the error is not the
  // damaged-encryption one.
  auto load = [&]() -> PdfObjectModel {
    try {
      return PdfObjectModel::loadDecryptedInPlace(bytes);
    } catch (const PdfEncryptedError& e) {
      if (password.empty() || std::string(e.what()) == kDamagedEncryptionText) throw;
      return PdfObjectModel::loadWithPassword(bytes, password);
    }
  };
  try {
    Source s{load(), {}, {}};
    QPDF& q = *s.model.members().qpdf;
    try {
      // organisePdf later hangs pages straight under the root node. What an intermediate node held
      // for its pages would be lost if it were not pushed down now.
      QPDFPageDocumentHelper pages(q);
      // Each page then carries its size, turn and resources itself, wherever it goes.
      pages.pushInheritedAttributesToPage();
      for (auto& p : pages.getAllPages()) s.pages.push_back(p.getObjectHandle());
    } catch (const std::exception& e) {
      throw PdfInputError(qpdfErrorText(e));
    }
    if (s.pages.empty()) throw PdfInputError(kNoPagesText);
    s.rotations = pageRotations(s.model);
    return s;
  } catch (const PdfInputError& e) {
    if (index == 0) throw;
    throw PdfInputError("Inserted PDF " + std::to_string(index) + ": " + e.what());
  }
}

// Where an outline entry, a link or a named destination leads, judged against the pages
// written.
class Destinations {
 public:
  // Names can be defined in two places: the /Dests dictionary of the catalogue and the name tree
  // under /Names. Either may be absent, which leaves dests_ not a dictionary or tree_ empty.
  Destinations(QPDF& q, std::set<QPDFObjGen> kept) : q_(q), kept_(std::move(kept)) {
    Handle root = q.getRoot();
    dests_ = root.getKey("/Dests");
    Handle names = root.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary())
      tree_.emplace(names.getKey("/Dests"), q);
  }

  // False when the destination names a page that is not written (or a name that is gone);
  // true for what cannot be judged (a page number, an unknown form), as viewers decide.
  bool leadsToKeptPage(Handle dest, int depth = 0) {
    // Bounds names that lead to names or nested dictionaries, so a name defined as itself ends
    // here. Too deep counts as "cannot be judged" and stays.
    if (depth > 4) return true;
    if (dest.isName() || dest.isString()) {
      // The prefix keeps a name and a string with the same text apart, because lookUp searches
      // different places for them.
      const std::string key =
          (dest.isName() ? "n" : "s") + (dest.isName() ? dest.getName() : dest.getUTF8Value());
      if (auto it = namedVerdicts_.find(key); it != namedVerdicts_.end()) return it->second;
      Handle named = lookUp(dest);
      const bool verdict = !named.isNull() && leadsToKeptPage(named, depth + 1);
      namedVerdicts_.emplace(key, verdict);
      return verdict;
    }
    // A named destination may be wrapped in a dictionary that holds the real one in /D.
    if (dest.isDictionary()) return leadsToKeptPage(dest.getKey("/D"), depth + 1);
    if (!dest.isArray() || dest.getArrayNItems() == 0) return true;
    Handle page = dest.getArrayItem(0);
    // qpdf leaves a null where a copied annotation pointed at a page that was not copied, so this
    // is what drops links to pages left out of an inserted file.
    if (page.isNull()) return false;
    if (!page.isDictionary()) return true;
    return page.isIndirect() && kept_.count(page.getObjGen()) > 0;
  }

  // For links, outline entries and the opening action: their /Dest, else a GoTo's /D.
  bool targetKept(Handle holder) {
    // /Dest wins over /A. Targets other than a GoTo, such as a web address, and entries with no
    // target at all fall through to true and are kept.
    if (holder.hasKey("/Dest")) return leadsToKeptPage(holder.getKey("/Dest"));
    Handle action = holder.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isName() &&
        action.getKey("/S").getName() == "/GoTo")
      return leadsToKeptPage(action.getKey("/D"));
    return true;
  }

  // Named destinations of pages that are gone are taken out, so nothing reaches those pages.
  void pruneNamed() {
    // Values are judged from depth 1, as the step from the name is already taken. Pruning doesn't
    // change a verdict: a name whose page is gone is false before, and once removed it is looked
    // up as null, which is false too.
    if (dests_.isDictionary()) {
      for (const auto& key : dests_.getKeys())
        if (!leadsToKeptPage(dests_.getKey(key), 1)) dests_.removeKey(key);
    }
    if (tree_) {
      // The names are gathered first and removed afterwards, so the tree doesn't change under the
      // iterator walking it.
      std::vector<std::string> gone;
      for (auto& [name, value] : *tree_)
        if (!leadsToKeptPage(value, 1)) gone.push_back(name);
      for (const auto& name : gone) tree_->remove(name);
    }
  }

 private:
  // A name is sought in the old dictionary only. A string is sought in the tree first, then in the
  // dictionary with a slash put before it: "four" becomes "/four". Null means it is defined
  // nowhere.
  Handle lookUp(Handle name) {
    Handle found = Handle::newNull();
    if (name.isName() && dests_.isDictionary()) found = dests_.getKey(name.getName());
    if (found.isNull() && name.isString() && tree_) tree_->findObject(name.getUTF8Value(), found);
    if (found.isNull() && name.isString() && dests_.isDictionary())
      found = dests_.getKey("/" + name.getUTF8Value());
    return found;
  }

  QPDF& q_;
  std::set<QPDFObjGen> kept_;
  Handle dests_;
  std::optional<QPDFNameTreeObjectHelper> tree_;
  std::map<std::string, bool> namedVerdicts_;
};

// Judges /Link annotations only; widgets, notes and the rest stay. A page that loses a link gets a
// new array instead of an edited one, so an array object shared with another page is not altered.
void pruneLinks(const std::vector<Handle>& pages, Destinations& destinations) {
  for (Handle page : pages) {
    Handle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    std::vector<Handle> kept;
    bool dropped = false;
    for (auto& a : annots.getArrayAsVector()) {
      const bool link = a.isDictionary() && a.getKey("/Subtype").isName() &&
                        a.getKey("/Subtype").getName() == "/Link";
      if (link && !destinations.targetKept(a)) {
        dropped = true;
        continue;
      }
      kept.push_back(a);
    }
    if (dropped) page.replaceKey("/Annots", Handle::newArray(kept));
  }
}

// An outline entry held in memory while the tree is filtered. `h` is the live object in the
// document, so changes through it reach the output.
struct OutlineItem {
  Handle h;
  std::vector<OutlineItem> kids;
};

// Follows /Next for neighbours and /First for children. `seen` is shared by the whole walk, so an
// entry reached again, through a loop or from a second parent, ends that list and is kept at its
// first place only. Entries below the depth limit are left out.
std::vector<OutlineItem> readOutline(Handle first, int depth, std::set<QPDFObjGen>& seen) {
  std::vector<OutlineItem> items;
  if (depth > kMaxOutlineDepth) return items;
  for (Handle h = first; h.isDictionary(); h = h.getKey("/Next")) {
    if (h.isIndirect() && !seen.insert(h.getObjGen()).second) break;
    items.push_back({h, readOutline(h.getKey("/First"), depth + 1, seen)});
  }
  return items;
}

// Children are settled before their parent, because whether an entry without a target stays
// depends on what is left under it. If B leads to a missing page and its child B1 to a kept one, B
// stays as a heading; if B1 goes as well, both go.
void filterOutline(std::vector<OutlineItem>& items, Destinations& destinations) {
  std::vector<OutlineItem> kept;
  for (auto& item : items) {
    filterOutline(item.kids, destinations);
    if (!destinations.targetKept(item.h)) {
      if (item.kids.empty()) continue;
      // A heading whose page is gone still groups the entries under it.
      item.h.removeKey("/Dest");
      item.h.removeKey("/A");
    }
    kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

// A positive /Count marks an entry shown open; a negative or missing one marks it closed.
bool isOpen(const OutlineItem& item) {
  Handle h = item.h;
  Handle count = h.getKey("/Count");
  return count.isInteger() && count.getIntValue() > 0;
}

// Counts the rows a viewer shows: A, B with one child, and C make 4 when B is open and 3 when it
// is closed.
long long visibleCount(const std::vector<OutlineItem>& items) {
  long long n = 0;
  for (const auto& item : items) n += 1 + (isOpen(item) ? visibleCount(item.kids) : 0);
  return n;
}

// Writes the kept entries' links again: first, last, neighbours, parent and counts.
void linkOutline(Handle parent, std::vector<OutlineItem>& items) {
  // The caller deals with /Count; only the links to children are cleared here.
  if (items.empty()) {
    parent.removeKey("/First");
    parent.removeKey("/Last");
    return;
  }
  parent.replaceKey("/First", items.front().h);
  parent.replaceKey("/Last", items.back().h);
  for (std::size_t i = 0; i < items.size(); ++i) {
    Handle h = items[i].h;
    h.replaceKey("/Parent", parent);
    if (i > 0)
      h.replaceKey("/Prev", items[i - 1].h);
    else
      h.removeKey("/Prev");
    if (i + 1 < items.size())
      h.replaceKey("/Next", items[i + 1].h);
    else
      h.removeKey("/Next");
    // Must be read before /Count is replaced below, since the old sign is the only record of the
    // open state.
    const bool open = isOpen(items[i]);
    linkOutline(h, items[i].kids);
    if (items[i].kids.empty()) {
      h.removeKey("/Count");
    } else {
      // There is at least one child here, so n is 1 or more and the sign survives: two visible
      // rows are written as 2 when open and -2 when closed.
      const long long n = visibleCount(items[i].kids);
      h.replaceKey("/Count", Handle::newInteger(open ? n : -n));
    }
  }
}

// Reads the tree into memory, filters it there and then writes the links anew, so the old /Next
// and /First chains are not followed while they change. An outline with nothing left is removed
// from the catalogue.
void pruneOutline(QPDF& q, Destinations& destinations) {
  Handle root = q.getRoot();
  Handle outlines = root.getKey("/Outlines");
  if (!outlines.isDictionary()) return;
  std::set<QPDFObjGen> seen;
  std::vector<OutlineItem> items = readOutline(outlines.getKey("/First"), 0, seen);
  filterOutline(items, destinations);
  if (items.empty()) {
    root.removeKey("/Outlines");
    return;
  }
  linkOutline(outlines, items);
  outlines.replaceKey("/Count", Handle::newInteger(visibleCount(items)));
}

// A field stays when it is itself an annotation of a written page or when at least one of its kids
// stays. /Kids is narrowed on the way back up, so a group with one widget on a kept page and one
// on a missing page keeps just the first. A field with neither a kept widget nor kids goes.
bool keepField(Handle field, const std::set<QPDFObjGen>& widgets, int depth) {
  if (!field.isDictionary() || depth > kMaxFieldDepth) return false;
  if (field.isIndirect() && widgets.count(field.getObjGen())) return true;
  Handle kids = field.getKey("/Kids");
  if (!kids.isArray()) return false;
  std::vector<Handle> kept;
  for (auto& kid : kids.getArrayAsVector())
    if (keepField(kid, widgets, depth + 1)) kept.push_back(kid);
  if (kept.size() != static_cast<std::size_t>(kids.getArrayNItems()))
    field.replaceKey("/Kids", Handle::newArray(kept));
  return !kept.empty();
}

// Form fields whose widgets are all on pages that are gone are taken out of the form.
void pruneFields(QPDF& q, const std::vector<Handle>& pages) {
  Handle form = q.getRoot().getKey("/AcroForm");
  if (!form.isDictionary() || !form.getKey("/Fields").isArray()) return;
  // Holds every indirect annotation, not widgets alone. The extra ids do no harm, as only form
  // fields are looked up in it.
  std::set<QPDFObjGen> widgets;
  for (Handle page : pages) {
    Handle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (auto& a : annots.getArrayAsVector())
      if (a.isIndirect()) widgets.insert(a.getObjGen());
  }
  std::vector<Handle> kept;
  for (auto& field : form.getKey("/Fields").getArrayAsVector())
    if (keepField(field, widgets, 0)) kept.push_back(field);
  form.replaceKey("/Fields", Handle::newArray(kept));
}

// True when the plan is the whole first file, each page once and in order. Turns are ignored, as
// they move no page: "0:1:90,0:2" on a two-page file still keeps its tags and page labels.
bool keepsDocumentAsIs(const std::vector<PlannedPage>& plan, int pageCount) {
  if (static_cast<int>(plan.size()) != pageCount) return false;
  for (int i = 0; i < pageCount; ++i)
    if (plan[static_cast<std::size_t>(i)].file != 0 ||
        plan[static_cast<std::size_t>(i)].page != i + 1)
      return false;
  return true;
}

}  // namespace

// The first bad entry ends the parsing with its own message. A plan without entries is refused by
// rangeEntries, as nothing here tests for it.
std::vector<PlannedPage> parsePagePlan(std::string_view plan, std::span<const int> pageCounts) {
  std::vector<PlannedPage> out;
  for (std::string_view entry : rangeEntries(plan)) out.push_back(parseEntry(entry, pageCounts));
  return out;
}

std::vector<std::uint8_t> organisePdf(std::span<const std::span<const std::uint8_t>> files,
                                      std::string_view planText, std::string_view password,
                                      int* pageCount) {
  if (files.empty()) throw std::invalid_argument("No PDF file was given");
  std::vector<Source> sources;
  sources.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    sources.push_back(openSource(files[i], password, static_cast<int>(i)));
  std::vector<int> counts;
  for (const auto& s : sources) counts.push_back(static_cast<int>(s.pages.size()));
  const std::vector<PlannedPage> plan = parsePagePlan(planText, counts);

  // The first file is both a source and the document that is written.
  QPDF& target = *sources[0].model.members().qpdf;
  try {
    // Pages of other files are copied first, without their annotations: links among them
    // then find the copies when the annotations follow (qpdf makes a link to a page it has
    // not copied yet a null).
    std::map<std::pair<int, int>, Handle> copies;
    // Copies are keyed by file and page, so a page inserted twice is copied once here and its
    // second place is made in the loop below.
    for (const auto& e : plan) {
      if (e.file == 0 || copies.count({e.file, e.page})) continue;
      Handle page =
          sources[static_cast<std::size_t>(e.file)].pages[static_cast<std::size_t>(e.page - 1)];
      const bool annotated = page.hasKey("/Annots");
      Handle annots = page.getKey("/Annots");
      // Taken off the source page for the copying only. They must go back, because
      // fixCopiedAnnotations reads them from that page later.
      if (annotated) page.removeKey("/Annots");
      Handle copy = target.copyForeignObject(page);
      if (annotated) page.replaceKey("/Annots", annots);
      copies[{e.file, e.page}] = copy;
    }

    // Work put off until all pages are in place: `to` is a page of the output, `from` the source
    // page that still has its annotations, and `file` tells whose form the fields come from.
    struct AnnotationCopy {
      Handle to, from;
      int file;
    };
    std::vector<AnnotationCopy> annotationCopies;
    std::set<QPDFObjGen> placed;
    std::vector<Handle> pages;
    pages.reserve(plan.size());
    for (const auto& e : plan) {
      Source& source = sources[static_cast<std::size_t>(e.file)];
      Handle from = source.pages[static_cast<std::size_t>(e.page - 1)];
      Handle page = e.file == 0 ? from : copies[{e.file, e.page}];
      // The first use places the page object itself, and later uses get a new one. With
      // "0:2,0:1,0:2", links to page 2 therefore lead to the first place. /Annots is removed from
      // the shallow copy so that the two pages don't share annotation objects.
      if (!placed.insert(page.getObjGen()).second) {
        // A page shown again is a page object of its own.
        page = target.makeIndirectObject(page.shallowCopy());
        page.removeKey("/Annots");
        if (from.hasKey("/Annots")) annotationCopies.push_back({page, from, e.file});
        placed.insert(page.getObjGen());
      } else if (e.file != 0 && from.hasKey("/Annots")) {
        annotationCopies.push_back({page, from, e.file});
      }
      // Starts from the source's rotation, not from the page's current /Rotate, which an earlier
      // use may have changed. A page at 90 turned by 270 gives 360 % 360 = 0, and the key is
      // removed.
      const int turn = (source.rotations[static_cast<std::size_t>(e.page - 1)] + e.turn) % 360;
      if (turn)
        page.replaceKey("/Rotate", Handle::newInteger(turn));
      else
        page.removeKey("/Rotate");
      pages.push_back(page);
    }

    // One flat page tree in the plan's order.
    Handle root = target.getRoot();
    Handle pagesNode = root.getKey("/Pages");
    for (Handle page : pages) page.replaceKey("/Parent", pagesNode);
    pagesNode.replaceKey("/Kids", Handle::newArray(pages));
    pagesNode.replaceKey("/Count", Handle::newInteger(static_cast<long long>(pages.size())));
    // qpdf keeps its own list of pages, which must be renewed after the tree is edited directly
    // and before the helpers below use it.
    target.updateAllPagesCache();

    if (!annotationCopies.empty()) {
      QPDFAcroFormDocumentHelper forms(target);
      // One helper for each inserted file, made on first need. A repeated page of file 0 uses the
      // target's own helper on both sides.
      std::map<int, std::unique_ptr<QPDFAcroFormDocumentHelper>> sourceForms;
      for (const auto& c : annotationCopies) {
        QPDFAcroFormDocumentHelper* from = &forms;
        if (c.file != 0) {
          auto& helper = sourceForms[c.file];
          if (!helper)
            helper = std::make_unique<QPDFAcroFormDocumentHelper>(
                *sources[static_cast<std::size_t>(c.file)].model.members().qpdf);
          from = helper.get();
        }
        // Annotations and fields of their own, fields renamed where names meet.
        forms.fixCopiedAnnotations(c.to, c.from, *from);
      }
    }

    std::set<QPDFObjGen> kept;
    for (Handle page : pages) kept.insert(page.getObjGen());
    Destinations destinations(target, kept);
    bool removed = false;
    // A page of file 0 used at least once keeps its original object, so an id missing from `kept`
    // means the page is in no place of the output.
    for (Handle page : sources[0].pages) removed = removed || !kept.count(page.getObjGen());
    if (removed) {
      destinations.pruneNamed();
      pruneLinks(pages, destinations);
      pruneOutline(target, destinations);
      Handle open = root.getKey("/OpenAction");
      if ((open.isArray() && !destinations.leadsToKeptPage(open)) ||
          (open.isDictionary() && !destinations.targetKept(open)))
        root.removeKey("/OpenAction");
      pruneFields(target, pages);
    } else {
      // Every page of the document is still there, so only links of inserted pages can
      // lead nowhere (to a page of their file that was not inserted).
      std::vector<Handle> insertedPages;
      for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].file != 0) insertedPages.push_back(pages[i]);
      pruneLinks(insertedPages, destinations);
    }
    // Also true of a mere reordering or an insertion, where no page of the first file is gone but
    // positions have changed.
    if (!keepsDocumentAsIs(plan, counts[0])) {
      // These describe the old pages by object or by position.
      for (const char* key : {"/StructTreeRoot", "/MarkInfo", "/PageLabels", "/Threads"})
        root.removeKey(key);
      for (Handle page : pages) {
        page.removeKey("/StructParents");
        page.removeKey("/B");
      }
    }
    if (pageCount) *pageCount = static_cast<int>(pages.size());
    return sources[0].model.save();
  } catch (const PdfInputError&) {
    throw;
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const std::exception& e) {
    // What is left comes mainly from qpdf, so it is reported as a problem with the input; plan
    // errors and input errors have passed through unchanged above.
    throw PdfInputError(qpdfErrorText(e));
  }
}

}  // namespace tarnwick::pdf
