#pragma once
// What drawing an SVG will cost, known before librsvg draws it (internal to core/image).
// librsvg has no way to stop a render once it has started: a kilobyte of feTurbulence with a
// million octaves draws for hours, and a few hundred thousand layered elements for minutes.
// One pass over the text counts the elements (with what each <use> repeats), their nesting,
// the filter primitives and the work each pixel of the canvas can take; the work is checked
// against the canvas size once librsvg has read the size.
#include <cstddef>
#include <string_view>

namespace tarnwick::image::detail {

struct SvgCostLimits {
  // The SVGs of Debian's icon themes and documentation (19073 files: tango, breeze, hicolor,
  // adwaita, manuals) have at most 3698 elements, nesting 11 deep, 154 filter primitives and
  // 39 <use>; these bounds leave a margin of 27, 11 and 6 times.
  std::size_t maxElements = 100'000;
  std::size_t maxRenderedElements = 250'000;  // elements drawn, each <use> counting its copy
  std::size_t maxDepth = 128;
  std::size_t maxFilterPrimitives = 1000;
  // Work units are about a nanosecond of librsvg's time on one pixel here (see svg_cost.cpp):
  // the work of one pixel times the canvas' pixels stays under about 40 s.
  double maxWork = 4e10;
};
inline constexpr SvgCostLimits kSvgCostLimits{};

struct SvgCost {
  std::size_t elements = 0;
  double renderedElements = 0;
  std::size_t depth = 0;
  std::size_t filterPrimitives = 0;
  // Work for each pixel of the canvas, as if every element, layer and filter covered it all.
  double workPerPixel = 0;
};

// The cost of the document. Throws ImageError ("This SVG is too complex to render: ...")
// when a count is past its bound, or when an entity the document declares holds markup
// (elements that would be counted nowhere). Linear in the size of the text.
SvgCost measureSvgCost(std::string_view document);

// Throws ImageError ("This SVG is too complex to render: ...") when drawing at width x height
// pixels would take more work than the bound.
void checkSvgDrawingWork(double workPerPixel, int width, int height);

}  // namespace tarnwick::image::detail
