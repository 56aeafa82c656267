#pragma once
// SVG inputs (internal to core/image). The engine's own SVG reader draws through MVG, which
// the security policy refuses, so SVG is rendered with librsvg onto a cairo surface instead.
// Nothing the document references outside itself is loaded (files, URLs, external XML
// entities); only data: URLs embedded in the document are drawn.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/image/encoded_image.h"
#include "core/image/format_sniff.h"

namespace tarnwick::image::detail {

// The SVG test lives with the other format tests (core/image/format_sniff.h).
using image::looksLikeSvg;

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

// SVG renders handed to the engine stop here: its 16-bit copy (8 bytes a pixel) and the AVIF
// writer's working memory (about 17 more) keep a worker near 1.5 GB at this size. The drawing
// tools draw straight onto their own surface and stop at its limit instead.
inline constexpr std::int64_t kMaxEngineSvgPixels = 64'000'000;

// A document read by librsvg after the pre-scans (checkSvgWorkload, checkEmbeddedImages,
// measureSvgCost): its size is known and checked, its cost at that size too, nothing drawn.
class SvgDocument {
 public:
  // Throws ImageError.
  explicit SvgDocument(ImageBytes bytes);
  ~SvgDocument();
  SvgDocument(SvgDocument&&) noexcept;
  SvgDocument& operator=(SvgDocument&&) noexcept;

  SvgSize size() const { return size_; }

  // Draws the document scaled to width x height (its proportions) onto transparent cairo
  // ARGB32 memory of `stride` bytes a row. Throws ImageError, also when the work at that size
  // is past the bound.
  void drawInto(std::uint32_t* argb, int width, int height, int stride) const;

 private:
  struct Reader;
  std::unique_ptr<Reader> handle_;
  SvgSize size_;
  double width_ = 0, height_ = 0;  // the unrounded extent
  double workPerPixel_ = 0;
};

// The SVG rendered at svgSize on a transparent background, for the engine: refused with an
// ImageError past kMaxEngineSvgPixels (before anything is drawn), and for what SvgDocument
// refuses.
SvgPixels renderSvg(ImageBytes bytes);

// renderSvg at width x height (a reduction for previews and resizes, proportions kept).
SvgPixels renderSvg(const SvgDocument& document, int width, int height);

// Images embedded as data: URLs are decoded by librsvg whatever the size of the document, so
// their headers are read first (see embeddedImageSize): one beyond the engine's limits, or
// all together beyond its area limit, refuses the document with an ImageError, and so does
// an embedded image that is not PNG, JPEG, GIF, WebP or SVG. Nested SVG documents are looked
// into as well, and the drawing work of each is returned. One pass over the text. Called by
// SvgDocument.
double checkEmbeddedImages(ImageBytes bytes);

// The stored size of a PNG, JPEG, GIF or WebP file, read from its header (never by the
// engine); nullopt for anything else. In embedded_image_size.cpp.
std::optional<SvgSize> embeddedImageSize(ImageBytes bytes);

// Turns the pixels in place into straight (not premultiplied) R, G, B, A bytes: afterwards
// the memory of `argb` holds those bytes (no second copy of a large render).
void makeStraightRgba(SvgPixels& pixels);

}  // namespace tarnwick::image::detail
