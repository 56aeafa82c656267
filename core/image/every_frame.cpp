/*
 * Decodes all frames of the input first, then hands each in turn to the tool as BGRA pixels, reads
 * the RGBA result into a new image and puts that in the source frame's place. The finished list is
 * written as one file.
 */
#include <string>
#include <string_view>

#include "core/image/every_frame.h"
#include "core/image/engine_failure.h"
#include "core/image/frame_sequence.h"

namespace tarnwick::image {
namespace {

// Matches the exact lower-case type; anything else, even "image/gif" with a parameter, gives an
// empty view.
std::string_view formatOfMediaType(std::string_view mediaType) {
  if (mediaType == "image/gif") return "gif";
  if (mediaType == "image/webp") return "webp";
  if (mediaType == "image/tiff" || mediaType == "image/tif") return "tiff";
  return {};
}

}  // namespace

bool keepsEveryFrame(const FrameLayout& layout, std::string_view mediaType) {
  return detail::keepsEveryFrame(layout, formatOfMediaType(mediaType));
}

std::vector<std::uint8_t> applyToEveryFrame(ImageBytes input, const FrameLayout& layout,
                                            std::string_view mediaType, std::int64_t maxPixels,
                                            int quality, const FrameTool& tool) {
  const std::string_view format = formatOfMediaType(mediaType);
  detail::Frames frames = detail::readEveryFrame(input, layout, maxPixels, true);
  for (auto& frame : frames) {
    RgbaFrame drawn;
    {
      // The inner block frees this copy before the result image is built: for a 1000 x 1000 frame,
      // 4,000,000 bytes.
      const DecodedPixels pixels = detail::enginePixelsOf(frame);
      drawn = tool(pixels);
    }
    Magick::Image out;
    try {
      // Reads width x height x 4 bytes, so a 2 x 3 result from the tool must hold 24.
      out.read(std::size_t(drawn.width), std::size_t(drawn.height), "RGBA", Magick::CharPixel,
               drawn.rgba.data());
      out.animationDelay(frame.animationDelay());
      out.animationIterations(frame.animationIterations());
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception& e) {
      throw ImageError(detail::stepFailureText(e, "Failed to encode the image"));
    }
    frame = std::move(out);  // the source frame goes as its result comes
  }
  if (layout.kind == FrameKind::Animation) detail::markAsWholeFrames(frames);
  return detail::writeFrames(frames, format, quality).bytes;
}

}  // namespace tarnwick::image
