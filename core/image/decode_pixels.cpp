#include <string>
#include <vector>

#include "core/image/decode_pixels.h"
#include "core/image/engine.h"
#include "core/image/magick_io.h"

namespace tarnwick::image {

DecodedPixels decodePixels(ImageBytes input) {
  Magick::Image image = detail::readImage(input);
  DecodedPixels out;
  try {
    image.autoOrient();
    const auto space = image.colorSpace();
    if (space != Magick::sRGBColorspace && space != Magick::RGBColorspace &&
        space != Magick::GRAYColorspace) {
      image.colorSpace(Magick::sRGBColorspace);
    }
    out.width = static_cast<int>(image.columns());
    out.height = static_cast<int>(image.rows());
    out.bgra.resize(std::size_t(out.width) * out.height * 4);
    image.write(0, 0, image.columns(), image.rows(), "BGRA", Magick::CharPixel, out.bgra.data());
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError("Failed to load image (" + detail::cleanMessage(e.what()) + ")");
  }
  return out;
}

std::vector<std::uint8_t> encodePixels(const std::uint8_t* rgba, int width, int height, bool opaque,
                                       const char* magickFormat, int quality) {
  ensureEngine();
  Magick::Image image;
  try {
    image.read(std::size_t(width), std::size_t(height), "RGBA", Magick::CharPixel, rgba);
    if (opaque) image.matte(false);
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError("Failed to encode the image (" + detail::cleanMessage(e.what()) + ")");
  }
  return detail::writeMagick(image, magickFormat, quality);
}

}  // namespace tarnwick::image
