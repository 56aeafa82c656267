#pragma once
// Quarter turns and flips of a JPEG by moving its DCT blocks (internal to core/raster), so
// that rotating a photo costs nothing in quality.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick::raster::detail {

// The JPEG drawn as quarterTurned draws its decoded pixels (flips first, then the clockwise
// turn), without decoding it. Only when that is exact: a plain YCbCr, RGB or grey JPEG within
// the decoder's limits, no EXIF orientation other than 1 (the decoder turns those upright
// first), sides that are whole MCUs along every edge the transform moves (a partial block
// would have to be trimmed or kept in the wrong place), and no warning from libjpeg (a
// damaged file is decoded as it displays instead). Otherwise nullopt, and the caller decodes
// and re-encodes. Metadata is dropped, as the re-encoded output carries none.
std::optional<std::vector<std::uint8_t>> losslessJpegTurn(std::span<const std::uint8_t> jpeg,
                                                          int rotation, bool flipHorizontal,
                                                          bool flipVertical);

}  // namespace tarnwick::raster::detail
