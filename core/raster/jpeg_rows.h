#pragma once
// libjpeg-turbo's writer over rows of pixels in memory, for every JPEG the program writes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::raster {

// How the rows' pixels are laid out: one grey byte, RGB bytes, cairo's ARGB32 read as BGRX
// (opaque), or cairo's premultiplied ARGB32 composited onto white (JPEG has no alpha).
enum class JpegInput { Gray, Rgb, Bgrx, PremultipliedOverWhite };

// Baseline JPEG at quality 1 to 100; optimizeCoding trades time for a smaller file.
// nullopt beyond the format's size limit or when the writer fails.
std::optional<std::vector<std::uint8_t>> compressJpegRows(const std::uint8_t* rows, int width,
                                                          int height, std::size_t stride,
                                                          JpegInput layout, int quality,
                                                          bool optimizeCoding);

}  // namespace tarnwick::raster
