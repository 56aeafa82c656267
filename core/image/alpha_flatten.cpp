#include <string>
#include <string_view>

#include "core/image/alpha_flatten.h"
#include "core/image/engine_failure.h"

namespace tarnwick::image::detail {

bool writerDropsAlpha(std::string_view magickFormat) { return magickFormat == "JPEG"; }

void flattenOntoWhite(Magick::Image& image) {
  if (!image.matte()) return;
  try {
    // The file's own background (a GIF's, a PNG's bKGD) is not what an alpha-less viewer
    // shows: transparency reads as white.
    image.backgroundColor(Magick::Color("white"));
    image.alphaChannel(Magick::RemoveAlphaChannel);
    image.matte(false);
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "Failed to fill the transparent parts of the image"));
  }
}

}  // namespace tarnwick::image::detail
