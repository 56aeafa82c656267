#pragma once
// The drawing surface's decoder.
#include <cstdint>
#include <span>
#include <stdexcept>

#include "core/image/decode_pixels.h"
#include "core/raster/surface.h"

namespace tarnwick::raster {

// what() is "Failed to load image: " + the cause.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes an image file through the image engine: the first frame, with its orientation
// applied, as a surface of its natural size. Throws DecodeError (also for an image too large
// for a surface).
Surface decodeImage(std::span<const std::uint8_t> bytes);

// The decoded pixels on a surface of their size. Throws DecodeError.
Surface surfaceFromPixels(const image::DecodedPixels& pixels);

// decodeImage for an image that will be drawn reduced to cover width x height: a JPEG or WebP
// that is at least twice that size comes already reduced (proportions kept, still covering
// the box), decoded at a reduced size and filtered. Throws DecodeError.
Surface decodeImageCovering(std::span<const std::uint8_t> bytes, int width, int height);

}  // namespace tarnwick::raster
