/*
 * Makes a display copy of an image within a given box. readShrunkUpright is tried first; when it
 * declines, the image is read in full, then turned and reduced here. Both routes then drop
 * metadata, settle the colour space and encode.
 */
#include <optional>
#include <string>

#include "core/image/engine_failure.h"
#include "core/image/magick_io.h"
#include "core/image/read_shrunk.h"
#include "core/image/preview_image.h"

namespace tarnwick::image {

EncodedBlob previewImage(ImageBytes input, std::size_t maxWidth, std::size_t maxHeight) {
  if (maxWidth == 0 || maxHeight == 0)
    throw ImageError("The preview size must be at least 1 pixel");
  const Magick::Geometry box(maxWidth, maxHeight);
  auto shrunk = detail::readShrunkUpright(
      input, [&](std::size_t w, std::size_t h) -> std::optional<detail::PixelSize> {
        // An image that already fits gets no target, so it takes the full read and keeps its size.
        if (w <= maxWidth && h <= maxHeight) return std::nullopt;
        return detail::geometrySize(std::string(box), w, h);
      });
  Magick::Image image = shrunk ? std::move(*shrunk) : detail::readImage(input);
  bool transparent = false;
  try {
    // An alpha channel alone does not call for PNG: a fully opaque image still becomes JPEG.
    transparent = image.matte() && !image.isOpaque();
    if (!shrunk) image.autoOrient();
    if (image.columns() > maxWidth || image.rows() > maxHeight) {
      image.thumbnail(box);
    }
    image.strip();
    if (image.colorSpace() != Magick::sRGBColorspace &&
        image.colorSpace() != Magick::GRAYColorspace) {
      image.colorSpace(Magick::sRGBColorspace);
    }
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(detail::stepFailureText(e, "Failed to make a preview"));
  }
  EncodedBlob out;
  out.bytes = detail::writeMagick(image, transparent ? "PNG" : "JPEG", 85);
  out.mediaType = transparent ? "image/png" : "image/jpeg";
  return out;
}

}  // namespace tarnwick::image
