#pragma once
#include "core/raster/raster_output.h"

namespace tarnwick::raster {

struct RotateFlipSettings {
  int rotation = 0;  // 0, 90, 180 or 270 degrees clockwise
  bool flipHorizontal = false;
  bool flipVertical = false;
};

// Mirrors as the flags say, then turns clockwise; quarter turns are pixel-exact. Every frame
// of an animated GIF or WebP and every page of a TIFF turns alike (encodeEveryFrame). Saved in
// the input's format as stem + "-90°-flipH-flipV" (the parts that apply) + extension.
// Throws DecodeError, NoDataError or std::invalid_argument for another rotation.
RasterOutput rotateFlipImage(InputBytes input, std::string_view inputName,
                             const RotateFlipSettings& settings);

// The name suffix: "" when nothing applies, else "-" + the parts joined by "-".
std::string rotateFlipSuffix(const RotateFlipSettings& settings);

}  // namespace tarnwick::raster
