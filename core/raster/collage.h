#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/raster/raster_output.h"

namespace tarnwick::raster {

struct CollageSettings {
  std::string layout = "2x2";          // columns x rows: "2x2", "2x3", "3x2", "3x3"
  double gap = 10;                     // pixels between cells, 0..50
  std::string background = "#ffffff";  // an invalid colour fills black
};

struct CollageGrid {
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
};

inline constexpr int kCollageCell = 400;

// The grid of a layout and gap. Throws std::invalid_argument for an unknown layout.
CollageGrid collageGrid(std::string_view layout, double gap);

// Fills the background, then walks the cells row by row: the k-th image covers cell k
// (scaled to cover the 400 x 400 cell, centred, clipped) with a 1-pixel "#ddd" outline; cells
// without an image are "#f0f0f0" placeholders with a "#ddd" edge. An image that fails to
// decode leaves its cell showing the background, and its index is added to skipped. JPEG at
// quality 0.95, named "collage-" + layout + ".jpg". Throws NoDataError or
// std::invalid_argument, and DecodeError when images were given but none of them decodes
// (a collage of nothing but background is no result).
RasterOutput makeCollage(const std::vector<InputBytes>& images, const CollageSettings& settings,
                         std::vector<std::size_t>* skipped = nullptr);

}  // namespace tarnwick::raster
