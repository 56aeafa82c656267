#pragma once
#include <cstddef>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

struct ImageSize {
  std::size_t width = 0;
  std::size_t height = 0;
};

// The pixel size of an image as a web view shows it: the EXIF orientation applied (a
// quarter-turn orientation swaps the sides). Reads the header only. Throws ImageError.
ImageSize probeImage(ImageBytes input);

}  // namespace tarnwick::image
