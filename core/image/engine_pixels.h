#pragma once
// The engine's decode for the drawing surface, with the alpha channel read only where the
// image has one.
#include "core/image/decode_pixels.h"
#include "core/image/input_kind.h"

namespace tarnwick::image {

// Like decodePixels for any input but SVG: the first frame, orientation applied, in sRGB.
// Some of the engine's readers (HEIC and AVIF among them) leave the alpha samples of an
// image without alpha as the allocator handed them over, so a process that has already
// freed pixels gets stale bytes there; an image without alpha therefore comes out opaque
// here whatever those samples hold. A damaged or truncated JPEG (one the fast decoder
// passes on, such as CMYK) keeps what was decoded. `kind` is recogniseInput's, never Svg.
// Throws ImageError.
DecodedPixels decodeEnginePixels(ImageBytes input, InputKind kind);

}  // namespace tarnwick::image
