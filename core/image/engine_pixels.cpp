#include <string>
#include <string_view>
#include <vector>

#include "core/image/engine_failure.h"
#include "core/image/engine_pixels.h"
#include "core/image/magick_io.h"

namespace tarnwick::image {
namespace {

// readImage, except that a JPEG which ends early or has damaged scans keeps what was
// decoded (the reader fills the rest), as browsers show it. readImage has checked the
// declared size before it found the damage.
Magick::Image readAsBrowsersDo(ImageBytes input, InputKind kind) {
  try {
    return detail::readImage(input, kind);
  } catch (const ImageError& e) {
    if (kind != InputKind::Jpeg ||
        std::string_view(e.what()).find("damaged or truncated") == std::string_view::npos) {
      throw;
    }
    Magick::Image image;
    try {
      image.subImage(0);
      image.subRange(1);
      detail::readInPlace(image, input, false);
    } catch (const Magick::Warning&) {
      // the premature end or damaged data: the image holds what was decoded
    } catch (const Magick::Exception&) {
      throw e;
    }
    if (!image.isValid() || image.columns() == 0 || image.rows() == 0) throw;
    return image;
  }
}

}  // namespace

DecodedPixels decodeEnginePixels(ImageBytes input, InputKind kind) {
  Magick::Image image = readAsBrowsersDo(input, kind);
  try {
    image.autoOrient();
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(detail::stepFailureText(e, "The image cannot be read"));
  }
  return detail::enginePixelsOf(image);
}

}  // namespace tarnwick::image

namespace tarnwick::image::detail {

DecodedPixels enginePixelsOf(Magick::Image& image) {
  DecodedPixels out;
  try {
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
    throw ImageError(stepFailureText(e, "The image cannot be read"));
  }
  return out;
}

}  // namespace tarnwick::image::detail
