/*
 * Cuts a rectangle out of an image by drawing it onto a smaller surface. cropImage wraps that step
 * in a function, offers it to the every-frame encoder first, and falls back to cropping a single
 * decoded image.
 */
#include "core/raster/crop_image.h"

#include <cmath>

#include "core/raster/decode.h"
#include "core/raster/every_frame_output.h"

namespace tarnwick::raster {

Rect centredCropRect(double w, double h) { return Rect{0.1 * w, 0.1 * h, 0.8 * w, 0.8 * h}; }

RasterOutput cropImage(InputBytes input, std::string_view inputName, std::optional<Rect> rect) {
  if (rect && !(std::isfinite(rect->x) && std::isfinite(rect->y) && std::isfinite(rect->width) &&
                std::isfinite(rect->height))) {
    throw std::invalid_argument("The crop rectangle must be made of numbers");
  }
  const auto crop = [&](const Surface& image) { return croppedSurface(image, rect); };
  if (auto every = encodeEveryFrame(input, inputName, "-cropped", crop)) return std::move(*every);
  return encodeSameFormat(crop(decodeImage(input)), inputName, "-cropped");
}

Surface croppedSurface(const Surface& image, std::optional<Rect> rect) {
  const Rect r = rect ? *rect : centredCropRect(image.width(), image.height());
  const double width = std::trunc(r.width);
  const double height = std::trunc(r.height);
  // The default rectangle can fail here too: 80 % of a 1-pixel side is 0.8, which truncates to 0.
  if (width < 1 || height < 1) {
    throw std::invalid_argument("The crop rectangle must be at least 1 pixel wide and high");
  }
  // Checked before the conversion to int, which would wrap.
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      width * height > double(kMaxSurfacePixels)) {
    throw std::invalid_argument("The crop rectangle is larger than an image can be");
  }
  Surface out(static_cast<int>(width), static_cast<int>(height));
  {
    Canvas canvas(out);
    // Both rectangles keep the fractional size, so the scale stays 1:1. A width of 100.7 gives a
    // 100-pixel surface, and the rest falls off its edge.
    canvas.drawImage(image, Rect{r.x, r.y, r.width, r.height}, Rect{0, 0, r.width, r.height});
  }
  return out;
}

}  // namespace tarnwick::raster
