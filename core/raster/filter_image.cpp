/*
 * Runs the filter tool on one image: slider values become a FilterChain, the decoded image is
 * drawn through it onto a surface of the same size, and the result is encoded under a "-filtered"
 * name.
 */
#include "core/raster/filter_image.h"

#include <algorithm>
#include <cmath>

#include "core/raster/canvas.h"
#include "core/raster/decode.h"

namespace tarnwick::raster {

RasterOutput filterImage(InputBytes input, std::string_view inputName, const FilterSettings& s) {
  auto whole = [](double v, double fallback) {
    return std::isfinite(v) ? std::round(v) : fallback;
  };
  FilterChain chain;
  // Non-finite percentages count as 100 and negative ones as 0: 33.4 gives 0.33, -20 gives 0.
  chain.brightness = std::max(0.0, whole(s.brightness, 100)) / 100;
  chain.contrast = std::max(0.0, whole(s.contrast, 100)) / 100;
  chain.saturate = std::max(0.0, whole(s.saturation, 100)) / 100;
  chain.hueRotateDeg = whole(s.hueRotate, 0);
  Surface image = decodeImage(input);
  Surface out(image.width(), image.height());
  {
    Canvas canvas(out);
    canvas.setFilter(chain);
    canvas.drawImage(image, 0, 0);
  }
  return encodeSameFormat(out, inputName, "-filtered");
}

}  // namespace tarnwick::raster
