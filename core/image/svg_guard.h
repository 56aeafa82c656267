#pragma once
// Bounds on what reaches librsvg (internal to core/image). librsvg ends the process on an
// absurd font size and takes minutes and gigabytes on a megabyte of text, so a cheap scan of
// the document refuses such work before librsvg sees it.
#include <cstddef>
#include <string_view>

namespace tarnwick::image::detail {

struct SvgWorkLimits {
  std::size_t maxDocumentBytes = 64u << 20;
  double maxFontSize = 4096;             // pixels (absolute units, 96 dpi)
  double maxRelativeFontSize = 16;       // em or ex, and 1600 %, each step of a nesting
  std::size_t maxTextBytes = 64u << 10;  // character data inside text elements, all together
};
inline constexpr SvgWorkLimits kSvgWorkLimits{};

// Throws ImageError ("The SVG image ...") when the document exceeds a limit: its size, a
// font-size (attribute, style or style sheet, the "font" shorthand included) beyond the
// bounds, or more text than the bound (a reference to an entity the document declares counts
// as a sixteenth of the bound, since it may expand to anything).
void checkSvgWorkload(std::string_view document);

}  // namespace tarnwick::image::detail
