#include <string>
#include <vector>

#include "core/image/engine_pixels.h"
#include "core/image/magick_io.h"

namespace tarnwick::image {

DecodedPixels decodeEnginePixels(ImageBytes input) {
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
    if (!image.matte()) {
      for (std::size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 255;
    }
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError("Failed to load image (" + detail::cleanMessage(e.what()) + ")");
  }
  return out;
}

}  // namespace tarnwick::image
