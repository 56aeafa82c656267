#pragma once
// CCITT Group 4 for bilevel images: lossless, and usually far smaller than Flate for scans of
// text and line art.
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::pdf {

// `rows` holds height rows of 1-bit samples, each padded to a whole byte, as a PDF image
// stores them. The result is what CCITTFaxDecode with /K -1, /Columns width, /Rows height and
// the default /BlackIs1 false decodes back to exactly those rows. nullopt when libtiff fails.
std::optional<std::vector<std::uint8_t>> encodeCcittG4(const std::vector<std::uint8_t>& rows,
                                                       int width, int height);

}  // namespace tarnwick::pdf
