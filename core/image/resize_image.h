#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

// A requested size. A side that is missing, zero or not a number takes the image's own.
struct ResizeRequest {
  std::optional<double> width;
  std::optional<double> height;
  // Only an explicit false stretches to exactly width x height ("!"); missing or true
  // keeps the proportions, fitting inside the box (enlarging as well as reducing).
  std::optional<bool> maintainAspectRatio;
};

// The geometry resizeImage applies to a w x h image, or nullopt when it leaves the size
// alone ("800x600", "800x800!"). Throws ImageError for a negative side.
std::optional<std::string> resizeGeometry(const ResizeRequest& request, std::size_t w,
                                          std::size_t h);

// Reads the image, resizes it when the request differs from its size (ImageMagick's
// default filter), and writes it in formatValue at quality 90. Throws ImageError.
EncodedBlob resizeImage(ImageBytes input, const ResizeRequest& request,
                        std::string_view formatValue);

}  // namespace tarnwick::image
