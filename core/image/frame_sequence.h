#pragma once
// Every frame of an animation or every page of a TIFF, for outputs that keep them (internal
// to core/image). Include standard headers before this one (see magick_io.h).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/image/frame_layout.h"
#include "core/image/magick_io.h"

namespace tarnwick::image::detail {

using Frames = std::vector<Magick::Image>;

// True when an output in formatValue keeps every frame of an input laid out so: GIF and
// WebP keep an animation's frames, TIFF a TIFF's pages. Anything else keeps the first.
bool keepsEveryFrame(const FrameLayout& layout, std::string_view formatValue);

// Every frame, each page turned upright by its orientation. An animation comes coalesced
// (each frame the whole canvas as shown) when `coalesce` is set, else as stored. Refuses more
// frames than the engine's frame limit, or more than maxPixels in all, with a sentence, before
// any frame is decoded. Throws ImageError.
Frames readEveryFrame(ImageBytes bytes, const FrameLayout& layout, std::int64_t maxPixels,
                      bool coalesce);

// readEveryFrame within the engine's pixel limit when an output in formatValue keeps every
// frame of the input, else nullopt. An animation stays as stored when it is written in its own
// format, and is coalesced when it changes format.
std::optional<Frames> everyFrameKept(ImageBytes bytes, std::string_view formatValue);

// Each frame of a coalesced animation replaces the whole canvas: shown over a cleared canvas,
// its transparent parts stay transparent.
void markAsWholeFrames(Frames& frames);

// Writes the frames as one file in formatValue (GIF, WebP or TIFF) at quality (1..100).
EncodedBlob writeFrames(Frames& frames, std::string_view formatValue, int quality);

}  // namespace tarnwick::image::detail
