#pragma once
// What the drawing-surface tools produce, and how they encode it.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/raster/surface.h"

namespace tarnwick::raster {

struct RasterOutput {
  std::vector<std::uint8_t> bytes;
  std::string mediaType;
  std::string name;  // suggested file name
};

// The encoder produced no data (the surface is too large for the format).
class NoDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using InputBytes = std::span<const std::uint8_t>;

// Encodes the surface in the input's own format at the encoder's default quality and names
// it stem + suffix + "." + extension by sameFormatTarget of inputName. Where the encoder
// cannot write that format the PNG data is named with the extension "png", so that no file
// claims a format it is not in ("tif" counts as TIFF, "svg" as SVG, "ico" as ICO). Throws
// NoDataError.
RasterOutput encodeSameFormat(const Surface& surface, std::string_view inputName,
                              std::string_view suffix);

}  // namespace tarnwick::raster
