#pragma once
// The drawing tools that keep every frame: rotate, flip and crop of an animated GIF or WebP,
// or of a TIFF's pages, written back in the same multi-frame format.
#include <functional>
#include <optional>
#include <string_view>

#include "core/raster/raster_output.h"

namespace tarnwick::raster {

// What an animation or a TIFF's pages may decode to in all, every frame the canvas size: the
// frames are held in the engine at 8 bytes a pixel while they are drawn, so half the largest
// surface keeps that within the memory a single-frame tool takes.
inline constexpr std::int64_t kMaxFramePixelsInAll = kMaxSurfacePixels / 2;

using SurfaceTool = std::function<Surface(const Surface&)>;

// When the output that sameFormatTarget names from inputName keeps every frame of the input
// (a GIF or WebP of an animation, a TIFF of a TIFF with several pages), the tool applied to each
// frame and the results written as one file with the input's delays and loop count, named
// stem + suffix + "." + extension; nullopt otherwise, and the caller draws the first frame.
// Throws DecodeError, image::ImageError (beyond the frame limits) or what the tool throws.
std::optional<RasterOutput> encodeEveryFrame(InputBytes input, std::string_view inputName,
                                             std::string_view suffix, const SurfaceTool& tool);

}  // namespace tarnwick::raster
