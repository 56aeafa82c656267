#pragma once
#include <string_view>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

// Reads one image from the bytes (format detected from the content), turns it upright by
// its orientation tag (not every output format keeps the tag) and writes it in the
// format of `formatValue` (a value of editorFormats) at `quality` (0..100, see
// encoderQuality), without its metadata when stripMetadata is set. The result has
// outputMediaType(formatValue). Throws ImageError.
EncodedBlob convertImage(ImageBytes input, std::string_view formatValue, int quality,
                         bool stripMetadata = false);

}  // namespace tarnwick::image
