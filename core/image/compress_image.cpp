/*
 * Tries the narrowest route first: a PNG rewrite when PNG is asked for, then a direct JPEG encode,
 * then a write of all frames. A route that declines returns empty, and the last resort reads one
 * upright image and encodes it.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "core/image/compress_image.h"
#include "core/image/encode_output.h"
#include "core/image/formats.h"
#include "core/image/frame_sequence.h"
#include "core/image/plain_jpeg_output.h"
#include "core/image/plain_png_rewrite.h"
#include "core/image/strip_metadata.h"
#include "core/image/user_text.h"

namespace tarnwick::image {

EncodedBlob compressImage(ImageBytes input, int quality, std::string_view formatValue,
                          bool stripMetadata) {
  try {
    if (formatValue == "png") {
      if (auto png = detail::rewritePlainPng(input, std::clamp(quality, 10, 100), stripMetadata))
        return EncodedBlob{std::move(*png), std::string(*outputMediaType("png"))};
    }
    if (auto direct = detail::encodePlainJpeg(input, formatValue, std::clamp(quality, 10, 100),
                                              stripMetadata))
      return std::move(*direct);
    if (auto frames = detail::everyFrameKept(input, formatValue)) {
      // Taken by reference, so the stripping changes the frames that writeFrames receives and not
      // copies of them.
      if (stripMetadata)
        for (auto& frame : *frames) detail::stripMetadata(frame);
      return detail::writeFrames(*frames, formatValue, std::clamp(quality, 10, 100));
    }
    Magick::Image image = detail::readUprightImage(input);
    if (stripMetadata) detail::stripMetadata(image);
    return detail::encodeOutput(image, formatValue, std::clamp(quality, 10, 100));
  } catch (const ImageError& e) {
    // Only an ImageError is reworded for the user; other exceptions, such as std::bad_alloc, leave
    // as they are.
    throw ImageError(userSentence(e.what()));
  }
}

}  // namespace tarnwick::image
