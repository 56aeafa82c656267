/*
 * Sorts an input by testing for SVG, JPEG and camera raw in that order; what matches none goes to
 * the engine.
 */
#include "core/image/input_kind.h"

#include "core/image/camera_raw.h"
#include "core/image/format_sniff.h"
#include "core/image/svg_render.h"

namespace tarnwick::image {

InputKind recogniseInput(ImageBytes bytes) {
  if (detail::looksLikeSvg(bytes)) return InputKind::Svg;
  if (extensionFromBytes(bytes) == ".jpg") return InputKind::Jpeg;
  if (detail::mayBeCameraRaw(bytes)) return InputKind::CameraRaw;
  return InputKind::Engine;
}

}  // namespace tarnwick::image
