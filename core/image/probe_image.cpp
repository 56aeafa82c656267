#include <string>

#include "core/image/camera_raw.h"
#include "core/image/engine.h"
#include "core/image/input_kind.h"
#include "core/image/magick_io.h"
#include "core/image/probe_image.h"
#include "core/image/scaled_decode.h"
#include "core/image/svg_render.h"

namespace tarnwick::image {

ImageSize probeImage(ImageBytes input) {
  const InputKind kind = recogniseInput(input);
  if (kind == InputKind::Svg) {
    const detail::SvgSize svg = detail::svgSize(input);
    return {std::size_t(svg.width), std::size_t(svg.height)};
  }
  ensureEngine();
  if (kind == InputKind::CameraRaw) {
    if (const auto raw = detail::cameraRawSize(input)) {
      return {std::size_t(raw->width), std::size_t(raw->height)};
    }
  }
  // The engine copies what it is given: a JPEG's size and orientation are all in its header,
  // so a 150 MP file is not copied whole to read them.
  Magick::Image image = detail::pingImage(
      kind == InputKind::Jpeg ? input.first(detail::jpegHeaderLength(input)) : input);
  ImageSize size{image.columns(), image.rows()};
  if (size.width == 0 || size.height == 0) throw ImageError("The image has no pixels");
  switch (image.orientation()) {
    case Magick::LeftTopOrientation:
    case Magick::RightTopOrientation:
    case Magick::RightBottomOrientation:
    case Magick::LeftBottomOrientation:
      std::swap(size.width, size.height);
      break;
    default:
      break;
  }
  return size;
}

}  // namespace tarnwick::image
