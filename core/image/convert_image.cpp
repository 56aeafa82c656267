/*
 * Holds one upright image between reading and encoding; an ImageError from either step passes
 * through as thrown.
 */
#include <string>

#include "core/image/convert_image.h"
#include "core/image/encode_output.h"

namespace tarnwick::image {

EncodedBlob convertImage(ImageBytes input, std::string_view formatValue, int quality) {
  Magick::Image image = detail::readUprightImage(input);
  return detail::encodeOutput(image, formatValue, quality);
}

}  // namespace tarnwick::image
