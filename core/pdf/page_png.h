#pragma once
// A fast lossless PNG encoder for page rasters: an opaque surface becomes 8-bit RGB, any
// other 8-bit RGBA (straight alpha). The zlib level and row filter were chosen by measuring
// rendered text pages (bench/pdf): far faster than the library defaults, a little larger.
#include <cstdint>
#include <vector>

#include "core/raster/surface.h"

namespace tarnwick::pdf {

struct PagePngSettings {
  int zlibLevel = 1;
  int filter = 1;  // PNG row filter for every row: 0 None, 1 Sub, 2 Up
};

std::vector<std::uint8_t> encodePagePng(const raster::Surface& surface,
                                        const PagePngSettings& settings = {});

}  // namespace tarnwick::pdf
