#pragma once
// The orientation tag of EXIF data, which JPEG (APP1) and PNG (eXIf) files carry.
#include <cstdint>
#include <span>

namespace tarnwick::pdf {

// The orientation (1..8) in a TIFF-structured EXIF block, with or without the "Exif\0\0"
// prefix an APP1 segment has; 1 when there is none or the block is malformed.
int exifOrientation(std::span<const std::uint8_t> exif);

// True for the orientations that turn the image a quarter (5..8): shown, its sides swap.
constexpr bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace tarnwick::pdf
