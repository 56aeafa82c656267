#pragma once
// Internal to core/pdf: the one reading of a document's page tree that every command uses.
//
// The real pages are the leaves reached from the catalogue's /Pages, each object once, in
// order. /Count is never trusted; leaves that are not pages (the catalogue, a font, an empty
// /Pages node) and objects reached a second time (cycles) are left out. A tree that differs
// in any of these ways from its real pages is rebuilt before anything else walks it, so the
// object model, its writer and the renderer all see the same pages.
#include <array>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {

// Deeper page trees are refused: the library walks them recursively.
inline constexpr int kMaxPageTreeDepth = 256;

struct PageTreeReading {
  bool tooDeep = false;
  // A kid that is no object at all (missing, unreadable, not a dictionary), or no /Pages:
  // pages were lost, so the document is refused rather than read short.
  bool pagesMissing = false;
  // What is stored differs from `pages` (wrong /Count, left-out parts, direct or untyped
  // pages): rebuildPageTree makes it agree.
  bool needsRebuild = false;
  std::vector<QPDFObjectHandle> pages;
  // Resources, MediaBox, CropBox and Rotate each page inherits, by page.
  std::vector<std::array<QPDFObjectHandle, 4>> inherited;
};

// Walks /Kids with an explicit stack. Throws only what qpdf throws for an unreadable
// catalogue.
PageTreeReading readPageTree(QPDF& document);

// One /Pages node listing the reading's pages, each carrying what it inherited.
void rebuildPageTree(QPDF& document, const PageTreeReading& reading);

}  // namespace tarnwick::pdf
