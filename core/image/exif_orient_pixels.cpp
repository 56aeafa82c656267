/*
 * Fills the displayed image in row order, fetching each pixel from the stored position that the
 * orientation gives. The public function picks the loop compiled for the pixel size, so each copy
 * has a constant length, and throws for a size it has no loop for. Strides are in bytes, and the
 * caller owns both buffers.
 */
#include "core/image/exif_orient_pixels.h"

#include <cstring>
#include <stdexcept>

namespace tarnwick::image {
namespace {

// Each upright pixel taken from where the orientation says it is stored, so the writes go
// in order.
template <std::size_t Bytes>
void orientAs(const StoredPixels& stored, int orientation, std::uint8_t* upright,
              std::size_t uprightStride) {
  const int w = stored.width, h = stored.height;
  // Orientations 5 to 8 exchange rows and columns: x then runs to h and y to w, which keeps sx and
  // sy inside the stored image.
  const bool swaps = orientation >= 5 && orientation <= 8;
  const int outWidth = swaps ? h : w, outHeight = swaps ? w : h;
  for (int y = 0; y < outHeight; ++y) {
    std::uint8_t* to = upright + std::size_t(y) * uprightStride;
    for (int x = 0; x < outWidth; ++x, to += Bytes) {
      int sx = x, sy = y;
      // With 3 x 2 stored pixels and orientation 6 the output is 2 x 3, and its pixel (0, 0) comes
      // from stored (0, 1), the bottom-left corner.
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      std::memcpy(to, stored.data + std::size_t(sy) * stored.stride + std::size_t(sx) * Bytes,
                  Bytes);
    }
  }
}

}  // namespace

void orientPixels(const StoredPixels& stored, int orientation, std::uint8_t* upright,
                  std::size_t uprightStride) {
  switch (stored.pixelBytes) {
    case 1:
      return orientAs<1>(stored, orientation, upright, uprightStride);
    case 3:
      return orientAs<3>(stored, orientation, upright, uprightStride);
    case 4:
      return orientAs<4>(stored, orientation, upright, uprightStride);
    default:
      throw std::invalid_argument("pixels of 1, 3 or 4 bytes");
  }
}

}  // namespace tarnwick::image
