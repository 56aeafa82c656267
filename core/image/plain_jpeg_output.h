#pragma once
// Convert and compress of a plain JPEG to JPEG, PNG, WebP, HEIC or AVIF without the engine's pixels
// (internal to core/image): its 16-bit copy of a photo takes four times the memory of the
// 8-bit rows and most of the time. libjpeg-turbo decodes the rows straight into the
// encoder: a JPEG streams through in bands, as `djpeg | cjpeg` does, keeping the source's
// chroma sampling, density, comments and EXIF, XMP, ICC and IPTC markers as the engine's
// path does; HEIC and AVIF get YCbCr planes (RGB for other files) and the ICC profile; PNG
// and WebP get the whole image as 8-bit rows (not 16-bit RGBA), with the chunks the engine's
// writers add (PNG: core/png's writer with the engine's metadata chunks; lossy WebP: libwebp
// at its defaults, as cwebp, with ICC, EXIF and XMP in the container).
#include <optional>
#include <string_view>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {

// The output, or nullopt when this path does not take the file and the engine's reads it:
// not a JPEG, a colour model other than YCbCr, RGB or grey, any libjpeg warning (damaged
// or truncated data), another output format. A file with an EXIF turn is decoded whole and
// turned here, its output's EXIF saying upright.
// Throws ImageError for a size beyond the engine's limits and for failed HEIF writes.
std::optional<EncodedBlob> encodePlainJpeg(ImageBytes input, std::string_view formatValue,
                                           int quality, bool stripMetadata);

}  // namespace tarnwick::image::detail
