/*
 * Encodes a surface in the format suggested by the input's file name and builds the output name
 * from what the encoder really wrote.
 */
#include "core/raster/raster_output.h"

#include "core/output/naming.h"
#include "core/raster/encode.h"

namespace tarnwick::raster {

RasterOutput encodeSameFormat(const Surface& surface, std::string_view inputName,
                              std::string_view suffix) {
  const output::SameFormatTarget target = output::sameFormatTarget(inputName);
  // sameFormatTarget gives "image/" + extension; three extensions name other media types.
  std::string requested = target.mediaType;
  if (requested == "image/tif") requested = "image/tiff";
  if (requested == "image/svg") requested = "image/svg+xml";
  if (requested == "image/ico") requested = "image/x-icon";
  auto encoded = encodeSurface(surface, requested);
  if (!encoded) {
    throw NoDataError("The image is too large to encode (" + std::to_string(surface.width()) +
                      " x " + std::to_string(surface.height()) + " pixels)");
  }
  // Differing types alone do not mean a fallback: a request for "image/jpg" is written as
  // "image/jpeg" and keeps its extension. An unsupported "image/jp2" comes back as PNG and is
  // named ".png". This has to be settled before mediaType is moved out.
  const bool fellBack = encoded->mediaType != requested && encoded->mediaType == "image/png";
  RasterOutput out;
  out.name = target.stem + std::string(suffix) + "." + (fellBack ? "png" : target.extension);
  out.mediaType = std::move(encoded->mediaType);
  out.bytes = std::move(encoded->bytes);
  return out;
}

}  // namespace tarnwick::raster
