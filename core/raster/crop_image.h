#pragma once
#include <optional>

#include "core/raster/canvas.h"
#include "core/raster/raster_output.h"

namespace tarnwick::raster {

// The default crop rectangle: the centred 80 % of a w x h image.
Rect centredCropRect(double w, double h);

// Copies the region at (x, y) of size width x height at 1:1 onto a surface of the whole
// pixels of that size (fractions dropped). Without a rectangle, the centred 80 %.
// Saved as stem + "-cropped." + extension. Throws DecodeError, NoDataError or
// std::invalid_argument when the rectangle holds no whole pixel.
// Every frame of an animated GIF or WebP and every page of a TIFF is cropped alike when the
// output keeps them (encodeEveryFrame).
RasterOutput cropImage(InputBytes input, std::string_view inputName, std::optional<Rect> rect);

// The drawing step of cropImage on one decoded image. Throws std::invalid_argument.
Surface croppedSurface(const Surface& image, std::optional<Rect> rect);

}  // namespace tarnwick::raster
