#pragma once
// Reading an image straight at a much smaller size (internal to core/image): what resizing
// and previews use when they reduce a JPEG or WebP to half its size or less. Include standard
// headers before this one (see magick_io.h).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/image/encoded_image.h"
#include "core/image/magick_io.h"

namespace tarnwick::image::detail {

struct PixelSize {
  std::size_t width = 0;
  std::size_t height = 0;
};

// The size the engine gives a w x h image for a resize geometry ("800x600", "800x800!").
PixelSize geometrySize(const std::string& geometry, std::size_t w, std::size_t h);

// The output size wanted for an image shown at w x h, or nullopt to leave it as it is.
using TargetSize = std::function<std::optional<PixelSize>(std::size_t w, std::size_t h)>;

// The image upright (as readUprightImage) and already at the target size, with the
// profiles, comments and settings the engine reads from the file, when the file is a JPEG or
// WebP and the target is at most half of it on both sides; nullopt otherwise, and the caller
// reads the file in full. The declared size is checked against the limits before any pixel
// is decoded. Throws ImageError.
std::optional<Magick::Image> readShrunkUpright(ImageBytes bytes, const TargetSize& target);

}  // namespace tarnwick::image::detail
