/*
 * Decodes the bytes upright, strips metadata if asked and encodes at a quality held to 10..100, so
 * 5 is written as 10; an ImageError from these steps is rethrown with its text put through
 * userSentence.
 */
#include <algorithm>
#include <string>

#include "core/image/compress_image.h"
#include "core/image/encode_output.h"
#include "core/image/strip_metadata.h"
#include "core/image/user_text.h"

namespace tarnwick::image {

EncodedBlob compressImage(ImageBytes input, int quality, std::string_view formatValue,
                          bool stripMetadata) {
  try {
    Magick::Image image = detail::readUprightImage(input);
    if (stripMetadata) detail::stripMetadata(image);
    return detail::encodeOutput(image, formatValue, std::clamp(quality, 10, 100));
  } catch (const ImageError& e) {
    throw ImageError(userSentence(e.what()));
  }
}

}  // namespace tarnwick::image
