#pragma once
// Fast path of the decoder for plain JPEG files (internal to core/raster): libjpeg-turbo
// decodes straight into the surface, the EXIF orientation is applied here. A file that ends
// early or has damaged scans keeps what was decoded, the rest filled as libjpeg fills it (or
// grey after a fatal error), as browsers show such files. Anything else out of the ordinary
// (CMYK, a header with warnings, a size beyond the limits, no decodable row, a file that is
// not a JPEG) returns nullopt, and the caller goes through the image engine, which gives
// those their proper result or error. Called for input recogniseInput takes as a JPEG;
// libjpeg refuses anything else itself.
#include <cstdint>
#include <optional>
#include <span>

#include "core/image/jpeg_decompressor.h"
#include "core/raster/surface.h"

namespace tarnwick::raster::detail {

std::optional<Surface> decodeJpegFast(std::span<const std::uint8_t> bytes);

// Reads the header into d (APP1 markers kept); false when libjpeg refuses it.
bool readJpegHeader(image::detail::JpegDecompressor& d, std::span<const std::uint8_t> bytes);

// True when the fast path takes the file whose header d holds: plain colour (YCbCr, RGB or
// grey), no warning, within the engine's and the surface's size limits.
bool takenByFastPath(const image::detail::JpegDecompressor& d);

// The EXIF orientation among the header's saved APP1 markers; 1 when there is none.
int savedExifOrientation(const jpeg_decompress_struct& cinfo);

// The EXIF orientation (1..8) in a JPEG APP1 payload starting with "Exif\0\0"; 1 when
// there is none or the block is malformed.
int exifOrientation(std::span<const std::uint8_t> app1);

// The surface as displayed for an EXIF orientation (mirrors and quarter turns, exact).
Surface orient(Surface stored, int orientation);

}  // namespace tarnwick::raster::detail
