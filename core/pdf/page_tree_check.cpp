/*
 * Checks the page tree with an explicit stack, so a deeply nested file cannot exhaust the call
 * stack. Damage is noted and the walk goes on, but excessive depth ends it at once.
 */
#include "core/pdf/page_tree_check.h"

#include <set>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {

PageTreeHealth checkPageTree(QPDF& document) {
  PageTreeHealth health;
  QPDFObjectHandle root = document.getRoot();
  QPDFObjectHandle top = root.isDictionary() ? root.getKey("/Pages") : QPDFObjectHandle::newNull();
  if (!top.isDictionary()) {
    health.damaged = true;
    return health;
  }
  std::set<QPDFObjGen> seen;
  std::vector<std::pair<QPDFObjectHandle, int>> stack{{top, 1}};
  long long pages = 0;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxPageTreeDepth) {
      health.tooDeep = true;
      return health;
    }
    // Skipping nodes already seen lets a tree whose /Kids loop back come to an end; a page listed
    // twice counts once.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    if (!node.isDictionary()) {
      health.damaged = true;
      continue;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) {
      // A leaf: a page, whatever its /Type says (readers accept a missing one).
      if (node.getKey("/Type").isNameAndEquals("/Pages")) health.damaged = true;
      ++pages;
      continue;
    }
    // Pushed last to first, so that the nodes come off the stack in document order.
    for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
      stack.emplace_back(kids.getArrayItem(i), depth + 1);
  }
  if (pages == 0) health.damaged = true;
  return health;
}

}  // namespace tarnwick::pdf
