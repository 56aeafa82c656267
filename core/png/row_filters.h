#pragma once
// PNG row filters and the per-row choice between them (internal to core/png).
#include <cstddef>
#include <cstdint>

#include "core/png/png_encoder.h"

namespace tarnwick::png::detail {

// Writes the filter type byte and the filtered row (n bytes) to out. prev is the previous
// scanline, or all zeros for the first. Adaptive picks, for each row, the filter whose
// output has the smallest sum of absolute values taken as signed bytes.
void filterRow(Filter filter, const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n,
               int bpp, std::uint8_t* out);

}  // namespace tarnwick::png::detail
