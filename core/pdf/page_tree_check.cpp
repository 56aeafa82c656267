/*
 * Finds the real pages of a qpdf document's page tree and can write them back as a flat tree.
 * readPageTree changes nothing: it walks /Kids in order, flags whatever is off and pairs each page
 * with the attributes its ancestors give it. rebuildPageTree needs such a reading of the same
 * document, taken beforehand, because the nodes between the root and the pages drop out of the
 * tree and their inherited values survive only in the reading. Both use a key's position in
 * kInheritable as its index into the inherited values.
 */
#include "core/pdf/page_tree_check.h"

#include <set>
#include <utility>

namespace tarnwick::pdf {
namespace {

constexpr std::array<const char*, 4> kInheritable = {"/Resources", "/MediaBox", "/CropBox",
                                                     "/Rotate"};
using Inherited = std::array<QPDFObjectHandle, 4>;

// The nearest node wins: with /Rotate 90 above and 180 here, slot 3 becomes 180. A key that no
// ancestor sets stays an uninitialized handle, not a PDF null.
Inherited inheritedBelow(QPDFObjectHandle node, const Inherited& above) {
  Inherited out = above;
  for (std::size_t i = 0; i < kInheritable.size(); ++i) {
    QPDFObjectHandle own = node.getKey(kInheritable[i]);
    if (!own.isNull()) out[i] = own;
  }
  return out;
}

// `next` is the index of the kid to visit next, and `pagesBefore` is the number of pages found
// before this node was entered.
struct Frame {
  QPDFObjectHandle node;
  QPDFObjectHandle kids;
  int next = 0;
  std::size_t pagesBefore = 0;
  Inherited inherited;
};

// qpdf treats anything holding /Kids as a node of the tree, whatever it is.
bool isNode(QPDFObjectHandle h) { return !h.getKey("/Kids").isNull(); }

// A /Kids that is not an array counts as empty, so its frame is popped at once.
int kidCount(QPDFObjectHandle kids) { return kids.isArray() ? kids.getArrayNItems() : 0; }

}  // namespace

PageTreeReading readPageTree(QPDF& document) {
  PageTreeReading r;
  QPDFObjectHandle root = document.getRoot();
  QPDFObjectHandle top = root.isDictionary() ? root.getKey("/Pages") : QPDFObjectHandle::newNull();
  if (!top.isDictionary()) {
    r.pagesMissing = true;
    return r;
  }
  // The catalogue counts as seen: listed among the kids it is a second visit, not a page.
  std::set<QPDFObjGen> seen{root.getObjGen()};
  // A direct object has no number of its own by which a second visit could be recognised.
  if (top.isIndirect()) seen.insert(top.getObjGen());
  std::vector<Frame> stack;
  stack.push_back({top, top.getKey("/Kids"), 0, 0, inheritedBelow(top, {})});
  if (!top.getKey("/Kids").isArray()) r.needsRebuild = true;
  while (!stack.empty()) {
    // The push_back further down may move the frames, so everything needed from `f` is read before
    // it.
    Frame& f = stack.back();
    if (f.next >= kidCount(f.kids)) {
      QPDFObjectHandle count = f.node.getKey("/Count");
      // A node entered with 3 pages found and left with 5 must say /Count 2.
      const auto found = static_cast<long long>(r.pages.size() - f.pagesBefore);
      if (!count.isInteger() || count.getIntValue() != found ||
          !f.node.getKey("/Type").isNameAndEquals("/Pages"))
        r.needsRebuild = true;
      stack.pop_back();
      continue;
    }
    QPDFObjectHandle kid = f.kids.getArrayItem(f.next++);
    if (kid.isIndirect()) {
      if (!seen.insert(kid.getObjGen()).second) {
        r.needsRebuild = true;
        continue;
      }
    } else {
      r.needsRebuild = true;
    }
    if (!kid.isDictionary()) {
      r.pagesMissing = true;
      continue;
    }
    if (isNode(kid)) {
      // With 256 frames open, one more node would be level 257. The reading returned then holds
      // only the pages found so far.
      if (static_cast<int>(stack.size()) + 1 > kMaxPageTreeDepth) {
        r.tooDeep = true;
        return r;
      }
      QPDFObjectHandle kids = kid.getKey("/Kids");
      if (!kids.isArray()) r.needsRebuild = true;
      Inherited below = inheritedBelow(kid, f.inherited);
      stack.push_back({kid, kids, 0, r.pages.size(), std::move(below)});
      continue;
    }
    QPDFObjectHandle type = kid.getKey("/Type");
    if (type.isName() && type.getName() != "/Page") {
      r.needsRebuild = true;  // the catalogue, a font, an empty /Pages node: not a page
      continue;
    }
    if (!type.isName()) r.needsRebuild = true;  // readers take an untyped leaf as a page
    r.pages.push_back(kid);
    r.inherited.push_back(f.inherited);
  }
  return r;
}

void rebuildPageTree(QPDF& document, const PageTreeReading& reading) {
  QPDFObjectHandle root = document.getRoot();
  QPDFObjectHandle top = root.getKey("/Pages");
  // Pages point to this node through /Parent and it points back through /Kids; only indirect
  // objects can form such a loop.
  if (!top.isIndirect()) {
    top = document.makeIndirectObject(top);
    root.replaceKey("/Pages", top);
  }
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (std::size_t i = 0; i < reading.pages.size(); ++i) {
    QPDFObjectHandle page = reading.pages[i];
    if (!page.isIndirect()) page = document.makeIndirectObject(page);
    for (std::size_t k = 0; k < kInheritable.size(); ++k) {
      QPDFObjectHandle value = reading.inherited[i][k];
      if (!value.isInitialized() || value.isNull() || !page.getKey(kInheritable[k]).isNull())
        continue;
      // A direct object is not shared between pages: a change to one would reach the others.
      page.replaceKey(kInheritable[k], value.isIndirect() ? value : value.shallowCopy());
    }
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", top);
    kids.appendItem(page);
  }
  top.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  top.replaceKey("/Kids", kids);
  top.replaceKey("/Count",
                 QPDFObjectHandle::newInteger(static_cast<long long>(reading.pages.size())));
  // qpdf keeps its own list of pages, which does not follow changes made directly to the tree.
  document.updateAllPagesCache();
}

}  // namespace tarnwick::pdf
