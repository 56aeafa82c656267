#pragma once
// JPEG outputs of engine images written by libjpeg-turbo rather than the engine's writer
// (internal to core/image): rows stream from the engine's pixels in bands, so nothing holds
// the image a second time, and the Huffman tables are optimised. The file carries what the
// engine's writer would: the source's chroma sampling (else 4:4:4 from quality 90, 4:2:0
// below), the density, the comment and the EXIF, XMP, ICC and IPTC profiles, the EXIF
// orientation brought in line with the pixels. Include standard headers before this one
// (see magick_io.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/image/magick_io.h"

namespace tarnwick::image::detail {

// The image as a JPEG at quality 1..100 (cjpeg's scale), or nullopt for one this writer
// leaves to the engine's (CMYK and other colour spaces than sRGB and grey, sides beyond
// JPEG's limit, a libjpeg failure). Alpha is ignored: callers flatten it first.
std::optional<std::vector<std::uint8_t>> writeJpeg(Magick::Image& image, int quality);

// Fills `count` rows from row y (8-bit grey or RGB, packed); false fails the write.
using JpegBandSource = std::function<bool(int y, int count, std::uint8_t* band)>;

// writeJpeg for rows from elsewhere, with the sampling, density, comment and profiles of
// `metadata` (its EXIF synced to its orientation and resolution).
std::optional<std::vector<std::uint8_t>> writeJpegRows(MagickCore::Image* metadata, int width,
                                                       int height, bool gray, int quality,
                                                       const JpegBandSource& source);

}  // namespace tarnwick::image::detail
