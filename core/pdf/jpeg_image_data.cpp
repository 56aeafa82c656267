#include <stdexcept>

#include "core/pdf/pdf_image_data.h"

namespace tarnwick::pdf {

PdfImageData jpegImageData(std::span<const std::uint8_t> d) {
  // Walks the marker segments up to the first frame header; every read is bounds-checked.
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) throw std::runtime_error("Invalid JPEG data");
  bool adobe = false;
  std::size_t pos = 2;
  while (pos + 4 <= d.size()) {
    if (d[pos] != 0xFF) throw std::runtime_error("Invalid JPEG data");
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
    if (length < 2 || pos + 2 + length > d.size()) break;
    const std::size_t body = pos + 4;
    if (marker == 0xEE && length >= 14 && d[body] == 'A' && d[body + 1] == 'd' &&
        d[body + 2] == 'o' && d[body + 3] == 'b' && d[body + 4] == 'e') {
      adobe = true;
    }
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (length < 8) break;
      PdfImageData img;
      img.bitsPerComponent = d[body];
      img.height = (d[body + 1] << 8) | d[body + 2];
      img.width = (d[body + 3] << 8) | d[body + 4];
      const int components = d[body + 5];
      if (img.width <= 0 || img.height <= 0) throw std::runtime_error("Invalid JPEG size");
      if (img.bitsPerComponent != 8) throw std::runtime_error("Unsupported JPEG sample depth");
      switch (components) {
        case 1:
          img.colorSpace = "/DeviceGray";
          break;
        case 3:
          img.colorSpace = "/DeviceRGB";
          break;
        case 4:
          img.colorSpace = "/DeviceCMYK";
          img.invertedCmyk = adobe;
          break;
        default:
          throw std::runtime_error("Unsupported JPEG colour components");
      }
      img.filter = "/DCTDecode";
      img.data.assign(d.begin(), d.end());
      return img;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // scan data before any frame header
    pos += 2 + length;
  }
  throw std::runtime_error("Invalid JPEG data: no frame header");
}

}  // namespace tarnwick::pdf
