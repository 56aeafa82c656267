/*
 * Strips the image in place, letting engine warnings pass and rethrowing other engine exceptions
 * as ImageError with the reason.
 */
#include <string>

#include "core/image/strip_metadata.h"

#include "core/image/engine_failure.h"

namespace tarnwick::image::detail {

void stripMetadata(Magick::Image& image) {
  try {
    image.strip();
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "Failed to strip the metadata"));
  }
}

}  // namespace tarnwick::image::detail
