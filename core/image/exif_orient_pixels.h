#pragma once
// Stored pixels turned upright for an EXIF orientation (1 to 8): mirrors and quarter turns.
#include <cstddef>
#include <cstdint>

namespace tarnwick::image {

// Rows of width × height pixels of `pixelBytes` (1, 3 or 4) bytes, `stride` bytes apart.
struct StoredPixels {
  const std::uint8_t* data;
  std::size_t stride;
  int width, height;
  std::size_t pixelBytes;
};

// `upright` has room for the displayed image, height × width when the orientation is 5 to 8.
// Orientation 1 and values outside 1 to 8 copy the pixels as they are.
void orientPixels(const StoredPixels& stored, int orientation, std::uint8_t* upright,
                  std::size_t uprightStride);

}  // namespace tarnwick::image
