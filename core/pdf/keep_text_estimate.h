#pragma once
// What the keep-text strategy is expected to make of a document, measured by trying it on a
// sample: a few of its images re-encoded at each level, a few of its other streams packed,
// and its object structure written as the strategy writes it.
#include <array>
#include <cstdint>
#include <span>

namespace tarnwick::pdf {

struct KeepTextEstimate {
  double imageByteRatio = 0;            // image stream bytes / file size
  std::array<int, 3> percent{0, 0, 0};  // expected reduction for Low, Medium, High; negative
                                        // when the result would be larger
};

// Throws what PdfObjectModel::loadDecrypted throws when the document cannot be read.
KeepTextEstimate estimateKeepText(std::span<const std::uint8_t> pdf);

}  // namespace tarnwick::pdf
