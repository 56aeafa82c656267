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

// How the resized image is written. The defaults are the editor's fixed rule: quality 90,
// metadata kept as ImageMagick keeps it.
struct ResizeEncoding {
  int quality = 90;            // the engine clamps it to 1..100
  bool stripMetadata = false;  // drop profiles and comments (EXIF, XMP, ICC, ...)
};

// Reads the image and turns it upright by its orientation tag (the request is about the
// image as displayed), resizes it when the request differs from its size (ImageMagick's
// default filter), and writes it in formatValue. Throws ImageError.
EncodedBlob resizeImage(ImageBytes input, const ResizeRequest& request,
                        std::string_view formatValue, const ResizeEncoding& encoding = {});

}  // namespace tarnwick::image
