/*
 * Classifies image data by comparing its leading bytes with known signatures, and names the result
 * for messages. Signatures are tried in turn and the first match wins; the loose text search for
 * SVG comes last, so it sees only data that no signature claimed.
 */
#include "core/pdf/image_type.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarnwick::pdf {
namespace {

bool startsWith(std::span<const std::uint8_t> d, std::string_view prefix, std::size_t at = 0) {
  // The size test comes first, so short data is a mismatch and not a read past the end: "WEBP" at
  // 8 needs 12 bytes.
  return d.size() >= at + prefix.size() &&
         std::memcmp(d.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

ImageType detectImageType(std::span<const std::uint8_t> d) {
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageType::Jpeg;
  if (startsWith(d, "\x89PNG\r\n\x1a\n")) return ImageType::Png;
  if (startsWith(d, "GIF87a") || startsWith(d, "GIF89a")) return ImageType::Gif;
  // Two letters could also begin plain text, hence the extra minimum length.
  if (startsWith(d, "BM") && d.size() >= 26) return ImageType::Bmp;
  if (startsWith(d, "RIFF") && startsWith(d, "WEBP", 8)) return ImageType::Webp;
  // The explicit length keeps the zero byte, where a bare literal would end.
  if (startsWith(d, std::string_view("II*\0", 4)) || startsWith(d, std::string_view("MM\0*", 4)))
    return ImageType::Tiff;
  if (startsWith(d, "ftyp", 4)) {
    if (startsWith(d, "avif", 8) || startsWith(d, "avis", 8)) return ImageType::Avif;
    return ImageType::Heic;  // heic, heix, mif1, msf1, ...
  }
  // SVG: text that opens an <svg element within its first kilobyte.
  const std::size_t n = std::min<std::size_t>(d.size(), 1024);
  const std::string head(reinterpret_cast<const char*>(d.data()), n);
  if (head.find("<svg") != std::string::npos) return ImageType::Svg;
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
