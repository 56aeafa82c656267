#pragma once
// Compress PDF: every page rendered, encoded as JPEG and placed on an A4 portrait page.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

enum class CompressionStrategy { Standard, Aggressive };

struct CompressionParameters {
  double scale;
  double quality;
  std::string tierLine;  // the log line naming the tier
};

// Low for levels 1-33, Medium 34-66, High 67-100 (levels outside 1..100 are clamped).
// Standard renders at 150 dpi of the source page; Aggressive at 72, 54 and 36 dpi.
CompressionParameters compressionParameters(CompressionStrategy strategy, int level);

// Where a page's image goes on the A4 page, in mm from the top-left, from the page's
// viewport at scale 1. A page no taller than A4's proportion fills the width at the top;
// a taller one (US Legal) is scaled to fit the page whole and centred horizontally, instead
// of losing its lower part.
struct PagePlacement {
  double x, y, width, height;
};
PagePlacement compressedPagePlacement(double viewportWidth, double viewportHeight);

// The new PDF. Failures: "Standard compression failed: " / "Aggressive compression failed: "
// + the cause ("Failed to process page N: ..." for a page). Logs the tool's
// "[PDF Compress Standard]" / "[PDF Compress Aggressive]" lines; progress per page.
std::vector<std::uint8_t> compressPdf(std::span<const std::uint8_t> pdf,
                                      CompressionStrategy strategy, int level,
                                      const PdfProgress& progress = {});

inline std::vector<std::uint8_t> compressStandard(std::span<const std::uint8_t> pdf, int level,
                                                  const PdfProgress& progress = {}) {
  return compressPdf(pdf, CompressionStrategy::Standard, level, progress);
}
inline std::vector<std::uint8_t> compressAggressive(std::span<const std::uint8_t> pdf, int level,
                                                    const PdfProgress& progress = {}) {
  return compressPdf(pdf, CompressionStrategy::Aggressive, level, progress);
}

// (original - compressed) / original in whole percent, halves upward; negative when larger.
long long savedPercent(std::uint64_t originalSize, std::uint64_t compressedSize);

}  // namespace tarnwick::pdf
