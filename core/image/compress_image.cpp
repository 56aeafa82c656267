#include <algorithm>
#include <string>

#include "core/image/compress_image.h"
#include "core/image/encode_output.h"

namespace tarnwick::image {

EncodedBlob compressImage(ImageBytes input, int quality, std::string_view formatValue) {
  Magick::Image image = detail::readUprightImage(input);
  return detail::encodeOutput(image, formatValue, std::clamp(quality, 10, 100));
}

}  // namespace tarnwick::image
