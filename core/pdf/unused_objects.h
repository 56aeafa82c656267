#pragma once
// Internal to core/pdf: what a document carries but nothing draws. The writer already leaves
// out objects no reference reaches; these are reached but unused.
#include <map>
#include <set>
#include <string>

#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

// The names each content stream holds, for those read in full (packed_streams.h).
using NamesUsed = std::map<QPDFObjGen, std::set<std::string>>;

// Inherited resources become each page's own, so that one page's list can change alone.
void pushResourcesToPages(QPDF& pdf);

// Fonts and XObjects a page or form lists but its content never names. Left as they are where
// that is not known for certain: a content stream not read in full, a form drawn without
// resources of its own, an annotation appearance borrowing the page's (older files let it).
// Pages left with equal lists share one.
int dropUnusedResources(QPDF& pdf, const NamesUsed& namesUsed);

// Page thumbnails, which readers make themselves, and the private data of the program that
// made a page or form (/PieceInfo).
void dropPrivateData(QPDF& pdf);

}  // namespace tarnwick::pdf
