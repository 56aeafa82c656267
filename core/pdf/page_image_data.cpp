/*
 * Builds PDF image data from an image file according to its detected type, and gives the size at
 * which it is shown, with width and height exchanged where the orientation requires it.
 */
#include "core/pdf/exif_orientation.h"
#include "core/pdf/image_type.h"
#include "core/pdf/pdf_image_data.h"

namespace tarnwick::pdf {

PdfImageData pageImageData(std::span<const std::uint8_t> data) {
  switch (detectImageType(data)) {
    case ImageType::Jpeg:
      return jpegImageData(data);
    case ImageType::Png:
      return pngImageData(data);
    default:
      return decodedImageData(data);
  }
}

PixelSize displayedSize(const PdfImageData& image) {
  if (swapsSides(image.orientation)) return {image.height, image.width};
  return {image.width, image.height};
}

}  // namespace tarnwick::pdf
