#pragma once
// What the page-picture strategies (Standard, Aggressive) are expected to make of a document:
// the sampled pages rendered and encoded at each level's scale and quality, their mean size
// taken for every page.
#include <array>
#include <cstdint>
#include <span>

namespace tarnwick::pdf {

// Expected reduction at Low, Medium and High; negative when the result would be larger (a
// text document, typically).
struct PageImageEstimates {
  std::array<int, 3> standard{0, 0, 0};
  std::array<int, 3> aggressive{0, 0, 0};
};

// Fails when the document cannot be opened or none of the sampled pages renders.
PageImageEstimates estimatePageImages(std::span<const std::uint8_t> pdf);

// The reduction a result of `after` bytes gives, in whole percent, within -99999..99.
int expectedPercent(double after, std::uint64_t fileSize);

}  // namespace tarnwick::pdf
