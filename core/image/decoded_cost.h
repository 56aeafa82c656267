#pragma once
// What decoding an input takes in memory, judged from its headers alone (nothing decoded),
// to decide how many files may be worked on at once.
#include <cstdint>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

// The engine's pixels (16 bits a sample, four samples) for every frame kept, twice (the read
// image and the one an operation makes from it), an uncompressed output twice over (its
// growing buffer), plus the input itself. A format whose size
// is not in a header it can read cheaply is judged by its file size, as a photo compressed
// about 1:12 would be.
std::uint64_t decodedCost(ImageBytes input);

}  // namespace tarnwick::image
