#pragma once
// Writing an engine image in a value of editorFormats (internal to core/image), including
// the two formats the engine's own writers cannot serve as they are: SVG (a document that
// wraps the image as an embedded PNG) and ICO (several sizes, none above ICO's 256 pixels).
// Include standard headers before this one (see magick_io.h).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/image/magick_io.h"
#include "core/image/wrapped_outputs.h"

namespace tarnwick::image::detail {

// The image as an ICO file with an entry of every icoSizes side. Throws ImageError.
std::vector<std::uint8_t> writeIco(const Magick::Image& image);

// Writes the image in formatValue at quality (1..100) with outputMediaType(formatValue).
// Refuses values that cannot be written with notWritableReason. Throws ImageError.
EncodedBlob encodeOutput(Magick::Image& image, std::string_view formatValue, int quality);

}  // namespace tarnwick::image::detail
