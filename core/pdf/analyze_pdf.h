#pragma once
// Compress PDF's content analysis: how image-heavy a document is, from at most three pages.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/page_operations.h"
#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

struct PdfAnalysis {
  double estimatedImageRatio = 0.5;                // image paintings among the counted operations
  std::string averagePageComplexity = "moderate";  // "simple", "moderate", "complex"
  // "keep-text" for every document that opens; "hybrid" on failure ("standard" or
  // "aggressive" from analysisFromCounts alone).
  std::string recommendation = "hybrid";
  int standardEstimate = 25;    // percent
  int aggressiveEstimate = 60;  // percent
  // Measured from the objects: image stream bytes against the file size, and the keep-text
  // strategy's expected reduction at Low, Medium and High.
  double imageByteRatio = 0.5;
  std::array<int, 3> keepTextEstimate{0, 0, 0};
  // What the page-image strategies are expected to produce, by level (may be negative), from
  // the sampled pages rendered and encoded; absent (nullopt) when they could not be.
  std::optional<std::array<int, 3>> standardByLevel;
  std::optional<std::array<int, 3>> aggressiveByLevel;
};

// Pages sampled for a document of n pages (numbers from 1): 1; 1, 2; or 1, ceil(n/2), n.
std::vector<int> samplePages(int pageCount);

// The analysis from totals over the sampled pages.
PdfAnalysis analysisFromCounts(long long imageOps, long long textOps, int sampleCount);

// Never fails: a document that cannot be opened gives the fallback analysis (0.5,
// "moderate", "hybrid", 25 / 60), as does content beyond the limits (for a sampled page
// whose walk goes past them, the page is left out of the counts). Logs the "[PDF Analyzer]"
// lines.
PdfAnalysis analyzePdf(std::span<const std::uint8_t> pdf, std::string_view fileName,
                       const PdfProgress& progress = {}, const ContentLimits& contentLimits = {});

// Rounds to the nearest whole number, halves upward.
long long roundHalfUp(double value);

}  // namespace tarnwick::pdf
