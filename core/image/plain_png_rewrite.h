#pragma once
// PNG to PNG without the engine's decode (internal to core/image). Include standard headers
// before this one (see magick_io.h).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {

// The PNG a read through the engine and writePng would give (the same pixels, layout and
// metadata chunks), for a plain PNG (core/png's PlainPng): its pixels come from PlainPng,
// its metadata from the engine's read of a one-pixel copy of the file with every other chunk
// kept. nullopt for any other input, or when the engine has anything to say about the copy
// (a warning, an orientation to apply): the caller reads the file through the engine. Throws
// ImageError when the writing fails.
std::optional<std::vector<std::uint8_t>> rewritePlainPng(ImageBytes input, int quality,
                                                         bool stripMetadata);

}  // namespace tarnwick::image::detail
