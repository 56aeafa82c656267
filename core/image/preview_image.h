#pragma once
#include <cstddef>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

// A rendition for display of an image the web view cannot show (HEIC, TIFF, PSD, ...):
// orientation applied, reduced (never enlarged) to fit maxWidth x maxHeight, metadata
// dropped; PNG when the image has transparency, JPEG otherwise. Throws ImageError.
EncodedBlob previewImage(ImageBytes input, std::size_t maxWidth, std::size_t maxHeight);

}  // namespace tarnwick::image
