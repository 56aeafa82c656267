#pragma once
// Internal to core/pdf: every stream that is not an image packed as tightly as it goes:
// content streams tidied (content_tidy.h), then the strongest deflate, kept only where it
// is smaller than what the file holds. The work runs on all cores.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

struct PackedStreams {
  int packed = 0;  // streams given new data
  int tidied = 0;  // content streams among them written again
  std::uint64_t bytesBefore = 0, bytesAfter = 0;
  // The names each content stream read in full holds; a stream missing here was not read.
  std::map<QPDFObjGen, std::set<std::string>> namesUsed;
};

// The streams keep their data as written here: the writer must not encode them again.
PackedStreams packStreams(QPDF& pdf, std::uint64_t fileSize);

// The streams read as operators (pages' contents, forms, tiling patterns, Type 3 glyphs).
std::set<QPDFObjGen> contentStreams(QPDF& pdf);

// One stream's decoded data as packStreams stores it (tidied when it is a content stream);
// empty when it cannot be compressed. A content stream read in full sets `names` to the names
// it holds.
std::vector<std::uint8_t> packedStreamData(std::vector<std::uint8_t> decoded, bool content,
                                           bool* tidied = nullptr,
                                           std::optional<std::set<std::string>>* names = nullptr);

}  // namespace tarnwick::pdf
