#pragma once
// The zlib level, strategy and row filter for a photo, chosen by compressing a sample of
// its rows with each of a few candidates (internal to core/png).
#include "core/png/png_encoder.h"

namespace tarnwick::png::detail {

// effort itself unless effort.chooseBySample is set and the layout takes a row filter
// (colour, or grey of 8 bits and more); then the candidate whose sample is smallest, a
// stronger zlib level only where it saves enough to pay for its time. The sample is a fixed
// set of rows, so the choice depends on the image alone.
Effort sampledEffort(const RgbaRows& pixels, const Layout& layout, const Effort& effort);

}  // namespace tarnwick::png::detail
