#include <algorithm>
#include <string>

#include "core/image/compress_image.h"
#include "core/image/magick_io.h"

namespace tarnwick::image {

EncodedBlob compressImage(ImageBytes input, int quality, std::string_view formatValue) {
  Magick::Image image = detail::readUprightImage(input);
  return detail::writeImage(image, formatValue, std::clamp(quality, 10, 100));
}

}  // namespace tarnwick::image
