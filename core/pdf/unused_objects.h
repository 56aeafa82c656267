#pragma once
// Internal to core/pdf: what a document carries but nothing draws. The writer already leaves
// out objects no reference reaches; these are reached but unused.
#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

// Fonts, images, forms and other resources a page or form lists but its content never names.
// A page whose annotations draw with an appearance that has no resources of its own (older
// files let it borrow the page's) keeps its list.
int dropUnusedResources(QPDF& pdf);

// Page thumbnails, which readers make themselves, and the private data of the program that
// made a page or form (/PieceInfo).
void dropPrivateData(QPDF& pdf);

}  // namespace tarnwick::pdf
