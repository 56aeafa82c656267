#pragma once
// The per-format writers behind encodeSurface (internal to core/raster).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/raster/surface.h"

namespace tarnwick::raster::detail {

using Bytes = std::vector<std::uint8_t>;

// True when every pixel of the surface has alpha 255.
bool isOpaque(const Surface& surface);

// One row of the surface as straight (not premultiplied) R, G, B[, A] bytes.
void unpremultiplyRow(const std::uint32_t* argb, int width, bool withAlpha, std::uint8_t* out);

// The whole surface as straight RGBA, row after row.
Bytes straightRgba(const Surface& surface);

// Each returns nullopt when the format cannot hold the surface (too large, for example).
std::optional<Bytes> encodePng(const Surface& surface);
std::optional<Bytes> encodeJpeg(const Surface& surface, int quality);
std::optional<Bytes> encodeWebp(const Surface& surface, int quality);
std::optional<Bytes> encodeBmp(const Surface& surface);
std::optional<Bytes> encodeTiff(const Surface& surface);
std::optional<Bytes> encodeGif(const Surface& surface);
// AVIF and HEIC go through the image engine; magickFormat is "AVIF" or "HEIC".
std::optional<Bytes> encodeWithEngine(const Surface& surface, const char* magickFormat,
                                      int quality);

}  // namespace tarnwick::raster::detail
