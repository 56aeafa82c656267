#pragma once
// Dropping an engine image's metadata (EXIF, XMP, IPTC, comments, colour profiles) before it
// is written (internal to core/image). Include standard headers before this one.
#include "core/image/magick_io.h"

namespace tarnwick::image::detail {

// Throws ImageError "Failed to strip the metadata" with the engine's reason.
void stripMetadata(Magick::Image& image);

}  // namespace tarnwick::image::detail
