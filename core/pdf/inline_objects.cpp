#include "core/pdf/inline_objects.h"

#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {
namespace {

// How deep the walk follows direct containers: deeper is not worth the stack.
constexpr int kMaxDepth = 32;

struct Use {
  int count = 0;
  QPDFObjectHandle container;  // the direct dictionary or array holding the one reference
  std::string key;             // its key there, or empty for an array
  int index = -1;              // its place in the array
  bool nameTreeValue = false;  // an odd item of a name tree leaf's /Names
};

void countUses(QPDFObjectHandle container, std::map<QPDFObjGen, Use>& uses, int depth,
               bool namesArray = false) {
  if (depth > kMaxDepth) return;
  auto seen = [&](QPDFObjectHandle v, const std::string& key, int index) {
    if (!v.isIndirect()) {
      if (v.isDictionary() || v.isArray()) countUses(v, uses, depth + 1, key == "/Names");
      return;
    }
    Use& u = uses[v.getObjGen()];
    if (++u.count == 1) u = {1, container, key, index, namesArray && index % 2 == 1};
  };
  if (container.isDictionary()) {
    for (const std::string& key : container.getKeys()) seen(container.getKey(key), key, -1);
  } else if (container.isArray()) {
    const int n = container.getArrayNItems();
    for (int i = 0; i < n; ++i) seen(container.getArrayItem(i), {}, i);
  }
}

bool isDestination(QPDFObjectHandle o) {
  return o.isArray() && o.getArrayNItems() >= 2 && o.getArrayItem(1).isName();
}

bool isAction(QPDFObjectHandle o) {
  if (!o.isDictionary() || !o.getKey("/S").isName()) return false;
  // A chain of actions may loop back through /Next: those stay objects.
  return !o.hasKey("/Next");
}

// Whether the object may be written where it is used, given where that is.
bool movable(QPDFObjectHandle o, const Use& use) {
  if (use.key == "/A") return isAction(o);
  if (use.key == "/D" || use.key == "/Dest") return isDestination(o) || o.isString() || o.isName();
  if (use.key == "/Title" || use.key == "/URI") return o.isString();
  // A page's or form's own resources (lists shared with others stay objects).
  if (use.key == "/Resources") return o.isDictionary();
  if (use.nameTreeValue) {
    // A name tree's leaf holds (key value) pairs: a destination, or a dictionary holding one.
    if (isDestination(o)) return true;
    return o.isDictionary() && o.getKeys().size() == 1 && isDestination(o.getKey("/D"));
  }
  return false;
}

}  // namespace

int inlineSingleUseObjects(QPDF& pdf) {
  std::map<QPDFObjGen, Use> uses;
  std::vector<QPDFObjectHandle> all = pdf.getAllObjects();
  for (QPDFObjectHandle& o : all) countUses(o.isStream() ? o.getDict() : o, uses, 0);
  countUses(pdf.getTrailer(), uses, 0);
  int moved = 0;
  for (QPDFObjectHandle& o : all) {
    if (o.isStream()) continue;
    auto it = uses.find(o.getObjGen());
    if (it == uses.end() || it->second.count != 1 || !movable(o, it->second)) continue;
    Use& use = it->second;
    // Its own references stay references: only the one object moves.
    QPDFObjectHandle copy = o.shallowCopy();
    if (use.key.empty())
      use.container.setArrayItem(use.index, copy);
    else
      use.container.replaceKey(use.key, copy);
    ++moved;
  }
  return moved;
}

}  // namespace tarnwick::pdf
