#pragma once
// JPEG 2000 images in PDFs (JPXDecode), decoded with OpenJPEG so that they can be
// downsampled and re-encoded like any other image.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/pdf/image_reencode.h"

namespace tarnwick::pdf {

// The colour space the JPEG 2000 data declares, for a PDF image without /ColorSpace.
enum class JpxColour { Unspecified, Gray, Rgb, Cmyk };

struct JpxImage {
  ImageSamples samples;  // 8 bits per component, every component at full size
  JpxColour colour = JpxColour::Unspecified;
  std::vector<std::uint8_t> iccProfile;  // from the JP2 header, when it has one
};

// A JP2 file or a raw codestream. nullopt for damaged data, a size beyond maxPixels, signed
// or subsampled components, or a YCC colour space (which would need converting).
std::optional<JpxImage> decodeJpx(std::span<const std::uint8_t> data, std::uint64_t maxPixels);

}  // namespace tarnwick::pdf
