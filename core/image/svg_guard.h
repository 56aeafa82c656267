#pragma once
// Bounds on what reaches librsvg (internal to core/image). librsvg ends the process on an
// absurd font size and takes minutes and gigabytes on a megabyte of text, so a cheap scan of
// the document refuses such work before librsvg sees it.
#include <cstddef>
#include <string_view>

namespace tarnwick::image::detail {

struct SvgWorkLimits {
  std::size_t maxDocumentBytes = 64u << 20;
  double maxFontSize = 4096;        // pixels (absolute units, 96 dpi)
  double maxRelativeFontSize = 16;  // em or ex, and 1600 %, each step of a nesting
  // librsvg ends the process beyond about two million pixels (pango's units overflow): the
  // largest absolute size times every enlarging relative size must stay well below.
  double maxEffectiveFontSize = 500'000;
  // librsvg's text layout takes time that grows faster than the square of the length of each
  // text element, and faster still without blanks (some seconds at these bounds).
  std::size_t maxTextBytes = 16u << 10;    // character data inside text elements, all together
  std::size_t maxTextElementBytes = 2048;  // in one text element (its spans included)
  std::size_t maxTextRun = 128;            // characters without white space between them
};
inline constexpr SvgWorkLimits kSvgWorkLimits{};

// Throws ImageError ("The SVG image ...") when the document exceeds a limit: its size, a
// font-size (attribute, style or style sheet, the "font" shorthand included) beyond the
// bounds, more text than the bounds (in all, or in one text element) or a longer run of text
// without blanks (a reference to an entity the document declares counts as a sixteenth of the
// bound, since it may expand to anything).
void checkSvgWorkload(std::string_view document);

}  // namespace tarnwick::image::detail
