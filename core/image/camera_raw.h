#pragma once
// Camera raw files, read in-process by LibRaw (internal to core/image): the engine's own raw
// coders hand the file to external programs, which the policy forbids.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {

// True when the content starts like a camera raw file that only LibRaw can read: the
// signatures of CRW, CR3, RAF, MRW, X3F, ORF and RW2. TIFF-based raws (DNG, CR2, NEF, ARW,
// PEF, ERF, ...) start like any TIFF: see decodeCameraRaw.
bool hasCameraRawSignature(ImageBytes bytes);

// True for content LibRaw is asked about: a camera raw signature or a TIFF header. This is
// what recogniseInput calls InputKind::CameraRaw; the two functions below are only called
// for such content.
bool mayBeCameraRaw(ImageBytes bytes);

struct RawSize {
  int width = 0;  // as displayed, the camera's orientation applied
  int height = 0;
};

// The displayed size of a camera raw file, read from its header; nullopt when LibRaw does not
// take the content as a raw (a plain TIFF). Throws ImageError for a raw beyond the limits,
// or one with a camera raw signature that LibRaw cannot read.
std::optional<RawSize> cameraRawSize(ImageBytes bytes);

struct RawPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> rgb;  // 16-bit sRGB, R, G, B a pixel, rows packed
};

// The raw demosaiced with the camera's white balance, in 16-bit sRGB, orientation applied;
// nullopt when LibRaw does not take the content as a raw. Throws ImageError.
std::optional<RawPixels> decodeCameraRaw(ImageBytes bytes);

}  // namespace tarnwick::image::detail
