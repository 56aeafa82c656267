#pragma once
// Encoding a surface to an image media type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/raster/surface.h"

namespace tarnwick::raster {

struct EncodedImage {
  std::vector<std::uint8_t> bytes;
  std::string mediaType;  // the type actually written: "image/png" when the requested one is not
};

// Encodes in mediaType with quality 0..1 (lossy types only; none = the encoder's default).
// Types the encoder cannot write give PNG data. Returns nullopt when the surface cannot be
// encoded at all (too large for the format, for example).
std::optional<EncodedImage> encodeSurface(const Surface& surface, std::string_view mediaType,
                                          std::optional<double> quality = std::nullopt);

}  // namespace tarnwick::raster
