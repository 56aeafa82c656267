/*
 * Encodes a surface as WebP from straight RGBA, giving nullopt when a side exceeds libwebp's limit
 * or the encoder returns no bytes.
 */
#include <webp/encode.h>

#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {

std::optional<Bytes> encodeWebp(const Surface& surface, int quality) {
  const int w = surface.width();
  const int h = surface.height();
  if (w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) return std::nullopt;
  Bytes rgba = straightRgba(surface);
  std::uint8_t* output = nullptr;
  std::size_t size = WebPEncodeRGBA(rgba.data(), w, h, w * 4, static_cast<float>(quality), &output);
  if (size == 0) {
    WebPFree(output);
    return std::nullopt;
  }
  // Copied first, because the buffer belongs to libwebp and must go back through WebPFree.
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

}  // namespace tarnwick::raster::detail
