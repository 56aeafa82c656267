#pragma once
#include <string_view>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

// convertImage with the quality first clamped to 10..100. Throws ImageError.
EncodedBlob compressImage(ImageBytes input, int quality, std::string_view formatValue,
                          bool stripMetadata = false);

}  // namespace tarnwick::image
