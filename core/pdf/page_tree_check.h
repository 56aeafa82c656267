#pragma once
// Internal to core/pdf: a look at a document's page tree before any recursive walk of it.
#include <string>

#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

// Deeper page trees are refused: the library walks them recursively.
inline constexpr int kMaxPageTreeDepth = 256;

struct PageTreeHealth {
  bool tooDeep = false;
  // The tree has no pages, or parts of it are not page objects (they would be left out).
  bool damaged = false;
};

// Walks /Kids with an explicit stack; a node reached twice is not walked again. Throws only
// what qpdf throws for an unreadable catalogue.
PageTreeHealth checkPageTree(QPDF& document);

}  // namespace tarnwick::pdf
