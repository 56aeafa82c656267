/*
 * Runs a drawing tool over the frames of an animation or multi-page TIFF and gathers the results
 * into one file. The type taken from the input name and the layout read from the bytes together
 * decide whether this path applies. A frame then travels from decoded pixels to a surface, through
 * the tool, and back to straight RGBA for the writer.
 */
#include "core/raster/every_frame_output.h"

#include <string>

#include "core/image/every_frame.h"
#include "core/image/frame_layout.h"
#include "core/image/user_text.h"
#include "core/output/naming.h"
#include "core/raster/decode.h"
#include "core/raster/encoders.h"

namespace tarnwick::raster {
namespace {

constexpr int kWebpQuality = 80;  // the surface's own default for WebP

}  // namespace

std::optional<RasterOutput> encodeEveryFrame(InputBytes input, std::string_view inputName,
                                             std::string_view suffix, const SurfaceTool& tool) {
  const output::SameFormatTarget target = output::sameFormatTarget(inputName);
  // Folded to one spelling so that the check, the writer and the reported type agree.
  const std::string mediaType = target.mediaType == "image/tif" ? "image/tiff" : target.mediaType;
  const image::FrameLayout layout = image::frameLayout(input);
  if (!image::keepsEveryFrame(layout, mediaType)) return std::nullopt;
  const auto eachFrame = [&](const image::DecodedPixels& pixels) {
    const Surface drawn = tool(surfaceFromPixels(pixels));
    return image::RgbaFrame{drawn.width(), drawn.height(), detail::straightRgba(drawn)};
  };
  RasterOutput out;
  try {
    out.bytes = image::applyToEveryFrame(input, layout, mediaType, kMaxFramePixelsInAll,
                                         kWebpQuality, eachFrame);
  } catch (const image::ImageError& e) {
    throw image::ImageError(image::userSentence(e.what()));
  }
  out.mediaType = mediaType;
  out.name = target.stem + std::string(suffix) + "." + target.extension;
  return out;
}

}  // namespace tarnwick::raster
