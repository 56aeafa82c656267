#pragma once
// The drawing surface's decoder.
#include <cstdint>
#include <span>
#include <stdexcept>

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

}  // namespace tarnwick::raster
