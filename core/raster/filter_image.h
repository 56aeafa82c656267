#pragma once
#include "core/raster/raster_output.h"

namespace tarnwick::raster {

// Percentages and degrees as the filter tool's sliders give them.
struct FilterSettings {
  double brightness = 100;
  double contrast = 100;
  double saturation = 100;
  double hueRotate = 0;
};

// Draws the image at natural size through brightness(B%) contrast(C%) saturate(S%)
// hue-rotate(Hdeg), each taken as a whole number. Saved as stem + "-filtered." + extension.
// Throws DecodeError or NoDataError.
RasterOutput filterImage(InputBytes input, std::string_view inputName,
                         const FilterSettings& settings);

}  // namespace tarnwick::raster
