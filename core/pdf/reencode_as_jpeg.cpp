// Magick++ stays in this translation unit (its headers must come after the standard ones).
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <Magick++.h>

#include "core/pdf/pdf_image_data.h"

namespace tarnwick::pdf {
namespace {

void ensureMagick() {
  static std::once_flag once;
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

Magick::Image readFirstFrame(std::span<const std::uint8_t> data, bool pingOnly) {
  ensureMagick();
  Magick::Blob blob(data.data(), data.size());
  Magick::Image image;
  image.subImage(0);
  image.subRange(1);
  image.quiet(true);
  if (pingOnly)
    image.ping(blob);
  else
    image.read(blob);
  return image;
}

}  // namespace

std::vector<std::uint8_t> reencodeAsJpeg(std::span<const std::uint8_t> data) {
  try {
    Magick::Image image = readFirstFrame(data, false);
    const std::size_t w = image.columns(), h = image.rows();
    if (w == 0 || h == 0) throw std::runtime_error("empty image");
    // JPEG has no transparency: transparent areas become white, as on a white page.
    Magick::Image flat(Magick::Geometry(w, h), Magick::Color("white"));
    flat.composite(image, 0, 0, Magick::OverCompositeOp);
    flat.colorSpace(Magick::sRGBColorspace);
    flat.magick("JPEG");
    flat.quality(100);
    Magick::Blob out;
    flat.write(&out);
    const auto* bytes = static_cast<const std::uint8_t*>(out.data());
    return std::vector<std::uint8_t>(bytes, bytes + out.length());
  } catch (const Magick::Exception& e) {
    throw std::runtime_error(std::string("Failed to read image: ") + e.what());
  }
}

std::optional<PixelSize> probeImageSize(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  try {
    Magick::Image image = readFirstFrame(data, true);
    if (image.columns() == 0 || image.rows() == 0) return std::nullopt;
    return PixelSize{static_cast<int>(image.columns()), static_cast<int>(image.rows())};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::pdf
