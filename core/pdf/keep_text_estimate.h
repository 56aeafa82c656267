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

// Throws what PdfObjectModel::loadDecrypted throws when the document cannot be read.
KeepTextEstimate estimateKeepText(std::span<const std::uint8_t> pdf);

// The page-image strategies' expected reduction at Low, Medium and High: every page becomes
// one JPEG of about the same size whatever it shows, so only the page count matters.
// Negative when the result would be larger (a text document, typically).
struct PageImageEstimates {
  std::array<int, 3> standard{0, 0, 0};
  std::array<int, 3> aggressive{0, 0, 0};
};
PageImageEstimates estimatePageImages(int pageCount, std::uint64_t fileSize);

}  // namespace tarnwick::pdf
