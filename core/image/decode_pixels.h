#pragma once
// Decoding for the drawing surface: the engine reads the image, cairo draws it.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/encoded_image.h"
#include "core/image/input_kind.h"

namespace tarnwick::image {

struct DecodedPixels {
  int width = 0;
  int height = 0;
  // B, G, R, A bytes, row after row, in sRGB; straight unless `premultiplied` (an SVG comes
  // as its renderer drew it).
  std::vector<std::uint8_t> bgra;
  bool premultiplied = false;
};

// The first frame of the image, orientation applied; an SVG rendered at its own size.
// `kind` is recogniseInput's for the bytes; the one-argument form recognises them itself.
// Throws ImageError.
DecodedPixels decodePixels(ImageBytes input, InputKind kind);
DecodedPixels decodePixels(ImageBytes input);

// decodePixels reduced, proportions kept, to the smallest size that still covers width x
// height, for a JPEG or WebP at least twice that size: decoded at a reduced size and
// filtered. nullopt for anything else, and for an input the reduced read refuses (a damaged
// file, one over the limits): the caller decodes it in full, which keeps what a damaged
// file holds or gives the error.
std::optional<DecodedPixels> decodePixelsCovering(ImageBytes input, int width, int height);

// Encodes straight RGBA pixels through the engine in an ImageMagick format ("GIF", "AVIF",
// "HEIC"). `opaque` drops the alpha channel. Throws ImageError.
std::vector<std::uint8_t> encodePixels(const std::uint8_t* rgba, int width, int height, bool opaque,
                                       const char* magickFormat, int quality);

}  // namespace tarnwick::image
