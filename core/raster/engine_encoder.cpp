/*
 * Hands the surface to the image engine as straight RGBA, with a flag for full opacity, and turns
 * the engine's ImageError into nullopt so that encodeSurface can fall back to PNG.
 */
#include "core/image/decode_pixels.h"
#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {

std::optional<Bytes> encodeWithEngine(const Surface& surface, const char* magickFormat,
                                      int quality) {
  const bool opaque = isOpaque(surface);
  Bytes rgba = straightRgba(surface);
  try {
    return image::encodePixels(rgba.data(), surface.width(), surface.height(), opaque, magickFormat,
                               quality);
  } catch (const image::ImageError&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::raster::detail
