// Decoding and re-encoding go through the image engine, which starts ImageMagick with the
// program's own security policy and resource limits.
#include <stdexcept>
#include <string>

#include "core/image/decode_pixels.h"
#include "core/image/probe_image.h"
#include "core/pdf/pdf_image_data.h"

namespace tarnwick::pdf {

std::vector<std::uint8_t> reencodeAsJpeg(std::span<const std::uint8_t> data) {
  image::DecodedPixels px;
  try {
    px = image::decodePixels(data);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Failed to read image: ") + e.what());
  }
  if (px.width <= 0 || px.height <= 0) throw std::runtime_error("Failed to read image");
  // JPEG has no transparency: transparent areas become white, as on a white page.
  std::vector<std::uint8_t> rgba(px.bgra.size());
  for (std::size_t i = 0; i + 3 < px.bgra.size(); i += 4) {
    const unsigned a = px.bgra[i + 3];
    auto over = [a](unsigned c) {
      return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
    };
    rgba[i] = over(px.bgra[i + 2]);
    rgba[i + 1] = over(px.bgra[i + 1]);
    rgba[i + 2] = over(px.bgra[i]);
    rgba[i + 3] = 255;
  }
  try {
    return image::encodePixels(rgba.data(), px.width, px.height, true, "JPEG", 100);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Failed to encode image: ") + e.what());
  }
}

std::optional<PixelSize> probeImageSize(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  try {
    const image::ImageSize size = image::probeImage(data);
    if (size.width == 0 || size.height == 0) return std::nullopt;
    return PixelSize{static_cast<int>(size.width), static_cast<int>(size.height)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::pdf
