#pragma once
// Internal to core/pdf: the keep-text strategy's steps, for the estimate that tries them on a
// sample of the document instead of the whole of it.
#include <cstdint>
#include <map>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace tarnwick::pdf {

// Re-encodes the images in `only` (with their soft masks) as the strategy would at `level`
// and records, for each, the bytes it and its mask would take; nothing in the document
// changes. `fileSize` is the document's size in bytes.
struct ImageTrial {
  std::set<QPDFObjGen> only;
  std::map<QPDFObjGen, std::uint64_t> bytesAfter;
};
void tryReencodingImages(QPDF& pdf, std::uint64_t fileSize, int level, ImageTrial& trial);

// The writer options the strategy uses for this document: object streams unless its PDF/A
// part forbids them (0: none declared), encryption copied from `source`.
void setKeepTextWriterOptions(QPDFWriter& writer, QPDF& source, int pdfaPart);

}  // namespace tarnwick::pdf
