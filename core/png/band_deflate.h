#pragma once
// The filtered image data of a PNG as one zlib stream, made of row bands deflated on
// several threads (internal to core/png).
#include <cstdint>
#include <vector>

#include "core/png/png_layout.h"

namespace tarnwick::png::detail {

// One IDAT chunk body each, in order; together one zlib stream. Each band but the last
// ends with a sync flush (so the next starts on a byte boundary) and is primed with the
// last 32 KiB of the band before, so joining costs a few bytes and almost no ratio.
std::vector<std::vector<std::uint8_t>> deflateBands(const RgbaRows& pixels, const Layout& layout,
                                                    const Effort& effort);

}  // namespace tarnwick::png::detail
