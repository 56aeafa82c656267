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

namespace tarnwick::image::detail {

// The side lengths of the square ICO entries for a w x h image, largest first: the image's
// larger side when under 256, else 256, then those of 128, 64, 48, 32, 16 below it.
std::vector<int> icoSizes(std::size_t w, std::size_t h);

// An SVG document of width x height that shows the PNG bytes.
std::vector<std::uint8_t> svgWrappingPng(std::span<const std::uint8_t> png, std::size_t width,
                                         std::size_t height);

// Writes the image in formatValue at quality (1..100) with outputMediaType(formatValue).
// Refuses values that cannot be written with notWritableReason. Throws ImageError.
EncodedBlob encodeOutput(Magick::Image& image, std::string_view formatValue, int quality);

}  // namespace tarnwick::image::detail
