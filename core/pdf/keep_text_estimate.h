#pragma once
// What the keep-text strategy is expected to make of a document, measured from its objects:
// the bytes its images take, where they are shown, and the cost of its structure.
#include <array>
#include <cstdint>
#include <span>

namespace tarnwick::pdf {

struct KeepTextEstimate {
  double imageByteRatio = 0;            // image stream bytes / file size
  std::array<int, 3> percent{0, 0, 0};  // expected reduction for Low, Medium, High
};

// Throws when qpdf cannot read the document.
KeepTextEstimate estimateKeepText(std::span<const std::uint8_t> pdf);

}  // namespace tarnwick::pdf
