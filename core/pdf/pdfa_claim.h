#pragma once
// The PDF/A conformance a document declares in its XMP metadata (pdfaid:part), which the
// writer must respect: PDF/A-1 allows neither object streams nor cross-reference streams.
#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

// The declared part (1 to 4), or 0 when the document declares none or its metadata cannot
// be read.
int declaredPdfaPart(QPDF& pdf);

// Whether the catalogue names an output intent, which lets device colour spaces stand.
bool hasOutputIntent(QPDF& pdf);

// Takes the pdfaid properties out of the XMP, so that the file no longer claims a
// conformance it has lost. The metadata stays uncompressed, as its readers expect.
void removePdfaClaim(QPDF& pdf);

}  // namespace tarnwick::pdf
