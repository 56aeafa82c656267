#pragma once
// What an input is, decided once from its first bytes: every decode path (drawing surface,
// engine read, probe, preview) dispatches on the kind instead of looking at the bytes again.
#include "core/image/encoded_image.h"

namespace tarnwick::image {

enum class InputKind {
  Jpeg,       // starts FF D8 FF: the drawing surface's own decoder first, then the engine
  Svg,        // detail::looksLikeSvg: drawn by librsvg, never handed to the engine's readers
  CameraRaw,  // a camera raw signature or a TIFF header: LibRaw first; a plain TIFF goes on
              // to the engine
  Engine,     // anything else: the engine, under its policy allow-list
};

// The kind of the input. The SVG test comes first: it is the one that must not be missed
// (case, prologue and byte-order mark as looksLikeSvg describes), and no other kind starts
// with "<".
InputKind recogniseInput(ImageBytes bytes);

}  // namespace tarnwick::image
