#pragma once
// What format bytes are in, from their first bytes alone: the one test every site uses that
// must agree (the engine's SVG dispatch, the command line's naming of standard input).
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::image {

// True when the bytes are an XML document (an SVG, or XML that only an SVG reader would take),
// at least wherever the engine's own magic would call them SVG: after an optional byte-order
// mark and white space they begin with "<?xml" or "<svg" in any case, or their first element
// after comments, processing instructions and a document type is "svg" (in any case, with or
// without a namespace prefix), or they begin with "<" and "<svg" (any case) opens within the
// first 4 KiB.
bool looksLikeSvg(std::span<const std::uint8_t> bytes);

// ".pdf", ".png", ".jpg", ".svg", ...: the extension of the format the bytes show; "" when
// they show none the tools know.
std::string_view extensionFromBytes(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::image
