#pragma once
// Internal to core/pdf: every stream that is not an image packed as tightly as it goes:
// content streams tidied (content_tidy.h), then the strongest deflate, kept only where it
// is smaller than what the file holds. The work runs on all cores.
#include <cstdint>

#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

struct PackedStreams {
  int packed = 0;  // streams given new data
  int tidied = 0;  // content streams among them written again
  std::uint64_t bytesBefore = 0, bytesAfter = 0;
};

// The streams keep their data as written here: the writer must not encode them again.
PackedStreams packStreams(QPDF& pdf, std::uint64_t fileSize);

}  // namespace tarnwick::pdf
