#pragma once
// Applying a drawing tool to every frame of an animation or every page of a TIFF.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/image/decode_pixels.h"
#include "core/image/encoded_image.h"
#include "core/image/frame_layout.h"

namespace tarnwick::image {

// A frame as a tool drew it: straight R, G, B, A bytes, row after row.
struct RgbaFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

using FrameTool = std::function<RgbaFrame(const DecodedPixels&)>;

// Whether an output with the media type ("image/gif", "image/webp", "image/tiff") keeps every
// frame of the input, which has more than one.
bool keepsEveryFrame(const FrameLayout& layout, std::string_view mediaType);

// Runs the tool over each frame (an animation's frames coalesced, each the whole canvas; a
// TIFF's pages upright) one after another and writes the results, with the input's delays and
// loop count, as one file of that media type at quality (1..100). At most maxPixels in all, and
// the engine's frame limit. Throws ImageError.
std::vector<std::uint8_t> applyToEveryFrame(ImageBytes input, const FrameLayout& layout,
                                            std::string_view mediaType, std::int64_t maxPixels,
                                            int quality, const FrameTool& tool);

}  // namespace tarnwick::image
