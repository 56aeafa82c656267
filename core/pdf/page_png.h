#pragma once
// A fast lossless PNG encoder for page rasters: an opaque surface becomes 8-bit RGB, any
// other 8-bit RGBA (straight alpha). The zlib level and row filter were chosen by measuring
// text pages rendered at scale 2 (bench/pdf/png_settings.md): level 2 without row filters
// was the fastest setting (about half the time of level 6) and still smaller than level 1
// with the Sub or Up filter.
#include <cstdint>
#include <vector>

#include "core/raster/surface.h"

namespace tarnwick::pdf {

struct PagePngSettings {
  int zlibLevel = 2;
  int filter = 0;  // PNG row filter for every row: 0 None, 1 Sub, 2 Up
};

std::vector<std::uint8_t> encodePagePng(const raster::Surface& surface,
                                        const PagePngSettings& settings = {});

}  // namespace tarnwick::pdf
