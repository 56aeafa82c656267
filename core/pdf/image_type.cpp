#include "core/pdf/image_type.h"

#include "core/image/format_sniff.h"

namespace tarnwick::pdf {

// The core's one answer to "what format are these bytes", so a file the engine would read as
// SVG is an SVG here too.
ImageType detectImageType(std::span<const std::uint8_t> d) {
  const std::string_view extension = image::extensionFromBytes(d);
  if (extension == ".jpg") return ImageType::Jpeg;
  if (extension == ".png") return ImageType::Png;
  if (extension == ".gif") return ImageType::Gif;
  if (extension == ".bmp") return ImageType::Bmp;
  if (extension == ".webp") return ImageType::Webp;
  if (extension == ".tif") return ImageType::Tiff;
  if (extension == ".avif") return ImageType::Avif;
  if (extension == ".heic") return ImageType::Heic;
  if (extension == ".svg") return ImageType::Svg;
  return ImageType::Unknown;
}

std::string_view imageTypeName(ImageType type) {
  switch (type) {
    case ImageType::Jpeg:
      return "JPEG";
    case ImageType::Png:
      return "PNG";
    case ImageType::Gif:
      return "GIF";
    case ImageType::Bmp:
      return "BMP";
    case ImageType::Webp:
      return "WEBP";
    case ImageType::Tiff:
      return "TIFF";
    case ImageType::Avif:
      return "AVIF";
    case ImageType::Heic:
      return "HEIC";
    case ImageType::Svg:
      return "SVG";
    case ImageType::Unknown:
      break;
  }
  return "UNKNOWN";
}

}  // namespace tarnwick::pdf
