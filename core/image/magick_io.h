#pragma once
// Reading and writing engine images (internal to core/image). Include standard headers
// before this one: Magick++ pulls ImageMagick's C headers in.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/image/decode_pixels.h"
#include "core/image/encoded_image.h"
#include "core/image/input_kind.h"

#include <Magick++.h>

namespace tarnwick::image::detail {

// Starts the engine and reads the first image of the bytes of the given kind (see
// recogniseInput): an SVG is rendered by renderSvg and handed over as RGBA pixels, a camera
// raw is demosaiced by LibRaw, anything else the engine reads, detecting the format from the
// content. Refuses empty input, unknown formats, damaged data and images beyond the
// engine's limits with an ImageError naming the cause. The one-argument form recognises the
// bytes first. A JPEG size hint ("800x600") lets a JPEG decode at the smallest DCT scale
// that still covers it.
Magick::Image readImage(ImageBytes bytes, InputKind kind, const std::string& jpegSizeHint = {});
Magick::Image readImage(ImageBytes bytes);

// The rendered SVG as an engine image (sRGB with alpha). Throws ImageError.
Magick::Image imageFromSvg(ImageBytes bytes);

// readImage, then the EXIF orientation applied to the pixels (and reset to top-left), so
// that sizes and outputs are those of the image as it is displayed.
Magick::Image readUprightImage(ImageBytes bytes);

// The engine image's pixels as BGRA bytes in sRGB (opaque when it has no alpha channel).
DecodedPixels enginePixelsOf(Magick::Image& image);

// Reads only the header: the stored width, height and orientation. Not for SVG: see
// svgSize.
Magick::Image pingImage(ImageBytes bytes);

// image.read (or, headerOnly, image.ping) of the bytes where they lie, with the image's
// settings: a Magick::Blob would first copy the whole file. The first frame is kept.
void readInPlace(Magick::Image& image, ImageBytes bytes, bool headerOnly);

// Sets the quality (0..100, see encoderQuality) and the format of the value, and writes the
// bytes with outputMediaType of the value. Unknown values and formats without a writer fail.
// HEIC and AVIF go to libheif (encodeHeif).
EncodedBlob writeImage(Magick::Image& image, std::string_view formatValue, int quality);

// Writes in an ImageMagick format by name ("GIF", "AVIF", "PNG"), quality as for writeImage.
std::vector<std::uint8_t> writeMagick(Magick::Image& image, std::string_view magickFormat,
                                      int quality);

}  // namespace tarnwick::image::detail
