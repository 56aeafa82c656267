#pragma once
// What decoding an input takes in memory, judged from its headers alone (nothing decoded),
// to decide how many files may be worked on at once, and what a call must hold in memory
// however the engine's pixel cache spills, to refuse it before anything is decoded.
#include <cstdint>
#include <string_view>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

// The engine's pixels (16 bits a sample, four samples) for every frame kept, twice (the read
// image and the one an operation makes from it), an uncompressed output twice over (its
// growing buffer), plus the input itself. A format whose size
// is not in a header it can read cheaply is judged by its file size, as a photo compressed
// about 1:12 would be.
std::uint64_t decodedCost(ImageBytes input);

// The pixels a decode makes (every frame a multi-frame output keeps), from the headers; an
// SVG counts as the most the engine is given to draw, a format without a readable size by
// its file size as decodedCost judges it.
std::uint64_t decodedPixels(ImageBytes input);

// What the encoder of `format` ("avif", "png", ...; "" for the input's own) holds for each
// pixel it writes besides the engine's pixel cache: its own copies of the pixels in its
// colour model and the working state of its compression. Measured on photos (bench/image).
std::uint64_t encoderBytesPerPixel(std::string_view format);

// The format a drawing operation (rotate, crop, filter, watermark) writes an input back in,
// as far as its encoder cost goes: "avif", "heic", "gif", "webp", or "" for a cheap one.
std::string_view keptFormat(ImageBytes input);

// Where the decoded pixels live while a call works on them.
enum class PixelStore {
  EngineCache,      // the engine's pixel cache: past its share of memory it goes to disk
  DrawingSurfaces,  // drawing surfaces in memory, 4 bytes a pixel, the input and the result
};

// The memory a call holds that cannot go to disk, for `outputPixels` written as `format`
// (0: the decoded pixels): the encoder's copies, the drawing surfaces and the input.
std::uint64_t heldMemoryCost(ImageBytes input, std::string_view format, PixelStore store,
                             std::uint64_t outputPixels = 0);

}  // namespace tarnwick::image
