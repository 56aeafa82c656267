#include <cmath>
#include <string>

#include "core/image/encode_output.h"
#include "core/image/user_text.h"
#include "core/image/resize_image.h"

namespace tarnwick::image {
namespace {

bool isSet(const std::optional<double>& side) { return side && std::isfinite(*side) && *side != 0; }

// A side of the box: the requested one when usable, else the image's own.
std::size_t sideOf(const std::optional<double>& requested, std::size_t own) {
  if (!isSet(requested)) return own;
  return static_cast<std::size_t>(std::trunc(*requested));
}

}  // namespace

std::optional<std::string> resizeGeometry(const ResizeRequest& request, std::size_t w,
                                          std::size_t h) {
  if ((request.width && *request.width < 0) || (request.height && *request.height < 0)) {
    throw ImageError("The width and height must not be negative");
  }
  if (!isSet(request.width) && !isSet(request.height)) return std::nullopt;
  const std::size_t W = sideOf(request.width, w);
  const std::size_t H = sideOf(request.height, h);
  // A fraction below one truncates to nothing; ImageMagick would then keep the other side.
  if (W == 0 || H == 0) throw ImageError("The width and height must be at least 1 pixel");
  if (W == w && H == h) return std::nullopt;
  std::string geometry = std::to_string(W) + "x" + std::to_string(H);
  if (request.maintainAspectRatio && !*request.maintainAspectRatio) geometry += "!";
  return geometry;
}

namespace {

EncodedBlob resizeAndEncode(ImageBytes input, const ResizeRequest& request,
                            std::string_view formatValue, const ResizeEncoding& encoding) {
  // Refuse a bad request before decoding anything.
  resizeGeometry(request, 1, 1);
  Magick::Image image = detail::readUprightImage(input);
  if (encoding.stripMetadata) {
    try {
      image.strip();
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception& e) {
      throw ImageError("Failed to strip the metadata (" + detail::cleanMessage(e.what()) + ")");
    }
  }
  if (auto geometry = resizeGeometry(request, image.columns(), image.rows())) {
    try {
      image.resize(Magick::Geometry(*geometry));
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception& e) {
      throw ImageError("Failed to resize the image (" + detail::cleanMessage(e.what()) + ")");
    }
  }
  return detail::encodeOutput(image, formatValue, encoding.quality);
}

}  // namespace

EncodedBlob resizeImage(ImageBytes input, const ResizeRequest& request,
                        std::string_view formatValue, const ResizeEncoding& encoding) {
  try {
    return resizeAndEncode(input, request, formatValue, encoding);
  } catch (const ImageError& e) {
    throw ImageError(userSentence(e.what()));
  }
}

}  // namespace tarnwick::image
