#pragma once
// What the quality number (0..100, higher = better and larger) means for each format. JPEG
// and WebP take it as it is. The HEIF encoders' own scale is near-lossless long before its
// top (their 90 makes a photo larger than the JPEG it came from), so for HEIC and AVIF the
// number is bent: 90, the default, is the libheif tools' default (a plain JPEG gives the
// same file as heif-enc), and 100 stays their best. Measured in bench/image/README.md.
#include <string_view>

namespace tarnwick::image {

// The encoder's own quality (1..100) for a quality number of the user's, for an ImageMagick
// format name ("HEIC", "AVIF", "JPEG"). Increasing in quality; out-of-range numbers clamp.
int encoderQuality(std::string_view magickFormat, int quality);

}  // namespace tarnwick::image
