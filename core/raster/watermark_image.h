#pragma once
#include <string>

#include "core/raster/canvas.h"
#include "core/raster/raster_output.h"

namespace tarnwick::raster {

// The largest font size taken (the tool's slider stops at 200).
inline constexpr double kMaxWatermarkFontSize = 2000;

struct WatermarkSettings {
  std::string text = "Watermark";
  double fontSize = 48;                   // image pixels; also the distance from the edges
  double opacity = 0.5;                   // 0..1
  std::string color = "#ffffff";          // an invalid colour draws black
  std::string position = "bottom-right";  // "top-left", "center", "top-right", "bottom-left"
};

struct WatermarkAnchor {
  double x = 0, y = 0;
  TextAlign align = TextAlign::Left;
  TextBaseline baseline = TextBaseline::Top;
};

// The anchor point and alignment of a position on a w x h image. Throws
// std::invalid_argument for an unknown position.
WatermarkAnchor watermarkAnchor(std::string_view position, double w, double h, double fontSize);

// Draws the image, then the text in bold "Arial" (Liberation Sans where Arial is missing),
// outlined with a 2-pixel line and then filled, both at the opacity, on one line.
// Saved as stem + "-watermarked." + extension. Throws DecodeError, NoDataError or
// std::invalid_argument (empty text, unknown position, a font size outside
// (0, kMaxWatermarkFontSize]).
RasterOutput watermarkImage(InputBytes input, std::string_view inputName,
                            const WatermarkSettings& settings);

}  // namespace tarnwick::raster
