#pragma once
// SVG inputs (internal to core/image). The engine's own SVG reader draws through MVG, which
// the security policy refuses, so SVG is rendered with librsvg onto a cairo surface instead.
// Nothing the document references outside itself is loaded (files, URLs, external XML
// entities); only data: URLs embedded in the document are drawn.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {

// True when the bytes are an XML document (an SVG, or XML that only an SVG reader would take),
// at least wherever the engine's own magic would call them SVG: after an optional byte-order
// mark and white space they begin with "<?xml" or "<svg" in any case, or their first element
// after comments, processing instructions and a document type is "svg" (in any case, with or
// without a namespace prefix), or they begin with "<" and "<svg" (any case) opens within the
// first 4 KiB.
bool looksLikeSvg(ImageBytes bytes);

struct SvgSize {
  int width = 0;
  int height = 0;
};

// The size the SVG is rendered at, as a browser sizes an image: width and height in absolute
// units (96 dpi); a missing (or percentage) side follows the viewBox's aspect ratio, and with
// neither the default object size of 300 x 150 applies (with a viewBox alone, the largest
// rectangle of its ratio inside 300 x 150). Fractions round up. Throws ImageError for a
// document librsvg cannot read, an empty size or one beyond the engine's limits.
SvgSize svgSize(ImageBytes bytes);

struct SvgPixels {
  int width = 0;
  int height = 0;
  // cairo's ARGB32: premultiplied, one native-endian 32-bit word a pixel, rows packed.
  std::vector<std::uint32_t> argb;
};

// The SVG rendered at svgSize on a transparent background. Throws ImageError.
SvgPixels renderSvg(ImageBytes bytes);

// Images embedded as data: URLs are decoded by librsvg whatever the size of the document, so
// their headers are read first (see embeddedImageSize): one beyond the engine's limits, or
// all together beyond its area limit, refuses the document with an ImageError, and so does
// an embedded image that is not PNG, JPEG, GIF, WebP or SVG. Nested SVG documents are looked
// into as well. One pass over the text. Called by svgSize and renderSvg.
void checkEmbeddedImages(ImageBytes bytes);

// The stored size of a PNG, JPEG, GIF or WebP file, read from its header (never by the
// engine); nullopt for anything else. In embedded_image_size.cpp.
std::optional<SvgSize> embeddedImageSize(ImageBytes bytes);

// The pixels as straight (not premultiplied) R, G, B, A bytes.
std::vector<std::uint8_t> straightRgba(const SvgPixels& pixels);

}  // namespace tarnwick::image::detail
