#pragma once
// Convert and compress of a plain JPEG to JPEG, HEIC or AVIF without the engine's pixels
// (internal to core/image): its 16-bit copy of a photo takes four times the memory of the
// 8-bit rows and most of the time. libjpeg-turbo decodes the rows straight into the
// encoder: a JPEG streams through in bands, as `djpeg | cjpeg` does, keeping the source's
// chroma sampling, density, comments and EXIF, XMP, ICC and IPTC markers as the engine's
// path does; HEIC and AVIF get the rows in libheif's plane and the ICC profile.
#include <optional>
#include <string_view>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {

// The output, or nullopt when this path does not take the file and the engine's reads it:
// not a JPEG, a colour model other than YCbCr, RGB or grey, any libjpeg warning (damaged
// or truncated data), an EXIF orientation other than upright, another output format.
// Throws ImageError for a size beyond the engine's limits and for failed HEIF writes.
std::optional<EncodedBlob> encodePlainJpeg(ImageBytes input, std::string_view formatValue,
                                           int quality, bool stripMetadata);

}  // namespace tarnwick::image::detail
