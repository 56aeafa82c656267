/*
 * Reads a JPEG's marker segments, without decoding any samples, to learn what a PDF needs to embed
 * the file as it stands. Both walks step from marker to marker until the first frame header:
 * jpegFrameSize returns just the size, or nullopt on failure, while jpegImageData also gathers the
 * Adobe marker and the Exif orientation on the way and throws with a message for the user. Sizes
 * found by the second walk go through checkImagePixelLimits before an image is returned.
 */
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/image/engine.h"
#include "core/pdf/exif_orientation.h"
#include "core/pdf/pdf_image_data.h"

namespace tarnwick::pdf {

void checkImagePixelLimits(std::int64_t width, std::int64_t height) {
  // The same bounds as every other tool: a tiny file declaring a huge frame is refused
  // before it becomes a page that no viewer can draw.
  const auto& l = image::kLimits;
  // The sides are compared first, so the area is computed only when both are within maxSide.
  if (width > l.maxSide || height > l.maxSide || width * height > l.maxArea)
    throw std::runtime_error("The image is too large: " + std::to_string(width) + " \xC3\x97 " +
                             std::to_string(height) + " pixels (the limit is " +
                             std::to_string(l.maxSide) + " pixels a side and " +
                             std::to_string(l.maxArea / 1'000'000) + " megapixels)");
}

// SOI is the first marker of the walk below, so it is read here with the others.
std::optional<PixelSize> jpegFrameSize(std::span<const std::uint8_t> d) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (pos + 4 <= d.size()) {
    if (d[pos] != 0xFF) return std::nullopt;
    const std::uint8_t marker = d[pos + 1];
    // Any number of FF fill bytes may precede a marker code, so step by one until the pair holds a
    // real code.
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    // These markers stand alone: the two bytes after them are not a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes but not the marker. 00 10 means 16, so
    // the next marker is 18 bytes on.
    const std::size_t length = (std::size_t(d[pos + 2]) << 8) | d[pos + 3];
    if (length < 2 || pos + 2 + length > d.size()) return std::nullopt;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditioning).
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      // Two bytes of length, one of depth, two each of height and width, and one of component
      // count make 8; anything shorter would put the reads below outside the segment.
      if (length < 8) return std::nullopt;
      const std::size_t body = pos + 4;
      // The frame header stores height before width: 04 B0 06 40 is 1200 high and 1600 wide.
      return PixelSize{(d[body + 3] << 8) | d[body + 4], (d[body + 1] << 8) | d[body + 2]};
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    pos += 2 + length;
  }
  return std::nullopt;
}

PdfImageData jpegImageData(std::span<const std::uint8_t> d) {
  // Walks the marker segments up to the first frame header; every read is bounds-checked.
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8)
    throw std::runtime_error("The JPEG image is damaged and could not be read");
  bool adobe = false;
  int orientation = 1;
  std::size_t pos = 2;
  while (pos + 4 <= d.size()) {
    if (d[pos] != 0xFF) throw std::runtime_error("The JPEG image is damaged and could not be read");
    const std::uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    const std::size_t length = (std::size_t(d[pos + 2]) << 8) | d[pos + 3];
    // Leaves the loop for the throw at the end, as a segment cut short hides whatever follows it.
    if (length < 2 || pos + 2 + length > d.size()) break;
    const std::size_t body = pos + 4;
    if (marker == 0xEE && length >= 14 && d[body] == 'A' && d[body + 1] == 'd' &&
        d[body + 2] == 'o' && d[body + 3] == 'b' && d[body + 4] == 'e') {
      adobe = true;
    }
    // Only an "Exif" APP1 holds the tag; XMP and others share the marker.
    if (marker == 0xE1 && orientation == 1 && length >= 8 &&
        std::memcmp(d.data() + body, "Exif\0\0", 6) == 0)
      orientation = exifOrientation(d.subspan(body, length - 2));
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (length < 8) break;
      PdfImageData img;
      img.bitsPerComponent = d[body];
      img.height = (d[body + 1] << 8) | d[body + 2];
      img.width = (d[body + 3] << 8) | d[body + 4];
      const int components = d[body + 5];
      if (img.width <= 0 || img.height <= 0)
        throw std::runtime_error("The JPEG image declares no size");
      checkImagePixelLimits(img.width, img.height);
      if (img.bitsPerComponent != 8)
        throw std::runtime_error(
            "The JPEG image uses a sample depth other than 8 bits, which a PDF cannot hold");
      switch (components) {
        case 1:
          img.colorSpace = "/DeviceGray";
          break;
        case 3:
          img.colorSpace = "/DeviceRGB";
          break;
        case 4:
          img.colorSpace = "/DeviceCMYK";
          // Only four-channel files are affected, and only when the Adobe segment came before the
          // frame header, where this walk stops.
          img.invertedCmyk = adobe;
          break;
        default:
          throw std::runtime_error(
              "The JPEG image has a number of colour channels a PDF cannot hold");
      }
      // DCTDecode takes a whole JPEG file, so the input bytes serve as the stream data without
      // re-encoding.
      img.filter = "/DCTDecode";
      img.orientation = orientation;
      img.input = d;
      return img;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // scan data before any frame header
    pos += 2 + length;
  }
  throw std::runtime_error("The JPEG image is damaged: it has no frame header");
}

}  // namespace tarnwick::pdf
