#pragma once
// libjpeg-turbo's writer over rows of pixels in memory, for every JPEG the program writes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::raster {

// How the rows' pixels are laid out: one grey byte, RGB bytes, cairo's ARGB32 read as BGRX
// (opaque), cairo's premultiplied ARGB32 composited onto white (JPEG has no alpha), or CMYK
// bytes written as plain CMYK (Adobe marker, transform 0: YCCK would tie the inks to an RGB
// guess).
enum class JpegInput { Gray, Rgb, Bgrx, PremultipliedOverWhite, Cmyk };

// Baseline JPEG at quality 1 to 100; optimizeCoding trades time for a smaller file.
// nullopt beyond the format's size limit or when the writer fails.
std::optional<std::vector<std::uint8_t>> compressJpegRows(const std::uint8_t* rows, int width,
                                                          int height, std::size_t stride,
                                                          JpegInput layout, int quality,
                                                          bool optimizeCoding);

}  // namespace tarnwick::raster
