/*
 * Classifies input by trying the SVG, JPEG and camera raw tests in that order; the first match
 * wins, and the engine takes the rest.
 */
#include "core/image/input_kind.h"

#include "core/image/camera_raw.h"
#include "core/image/svg_render.h"

namespace tarnwick::image {

InputKind recogniseInput(ImageBytes bytes) {
  if (detail::looksLikeSvg(bytes)) return InputKind::Svg;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return InputKind::Jpeg;
  }
  if (detail::mayBeCameraRaw(bytes)) return InputKind::CameraRaw;
  return InputKind::Engine;
}

}  // namespace tarnwick::image
