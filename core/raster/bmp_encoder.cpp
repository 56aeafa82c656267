/*
 * Writes a surface as an uncompressed BMP in memory: headers, then rows from top to bottom.
 * Whether the surface is opaque is decided once and fixes the header size, pixel width and row
 * padding together. Rows pass from cairo's premultiplied words through unpremultiplyRow before
 * they are stored in blue, green, red order.
 */
#include <limits>

#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {
namespace {

// BMP fields are little-endian.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

// 24-bit rows when opaque; otherwise 32-bit with a BITMAPV4 header naming the alpha mask.
std::optional<Bytes> encodeBmp(const Surface& surface) {
  const int w = surface.width();
  const int h = surface.height();
  const bool opaque = isOpaque(surface);
  const std::uint32_t headerSize = opaque ? 40 : 108;
  // 24-bit rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, rounded up to 16.
  // 64-bit sums keep the size from wrapping before the check against the 32-bit size field.
  const std::uint64_t rowBytes = opaque ? (std::uint64_t(w) * 3 + 3) / 4 * 4 : std::uint64_t(w) * 4;
  const std::uint64_t pixelOffset = 14 + headerSize;
  const std::uint64_t fileSize = pixelOffset + rowBytes * h;
  if (fileSize > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;

  Bytes out;
  out.reserve(fileSize);
  out.push_back('B');
  out.push_back('M');
  put32(out, std::uint32_t(fileSize));
  put32(out, 0);
  put32(out, std::uint32_t(pixelOffset));
  put32(out, headerSize);
  put32(out, std::uint32_t(w));
  put32(out, std::uint32_t(-h));  // top-down rows
  put16(out, 1);
  put16(out, opaque ? 24 : 32);
  put32(out, opaque ? 0 : 3);  // BI_RGB or BI_BITFIELDS
  put32(out, std::uint32_t(rowBytes * h));
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  if (!opaque) {
    put32(out, 0x00ff0000);             // red
    put32(out, 0x0000ff00);             // green
    put32(out, 0x000000ff);             // blue
    put32(out, 0xff000000);             // alpha
    put32(out, 0x73524742);             // "sRGB"
    // These zeros complete the 108 bytes: 40 common, 16 of masks, 4 for the colour space, 48 here.
    // pixelOffset depends on that sum.
    out.insert(out.end(), 36 + 12, 0);  // endpoints and gamma, unused for sRGB
  }
  cairo_surface_t* s = surface.cairoSurface();
  // cairo may hold pending drawing, so flush before reading its pixels directly.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<std::uint8_t> rgb(std::size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    unpremultiplyRow(row, w, !opaque, rgb.data());
    const int channels = opaque ? 3 : 4;
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb[std::size_t(x) * channels];
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
      if (!opaque) out.push_back(p[3]);
    }
    for (std::uint64_t pad = std::uint64_t(w) * channels; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

}  // namespace tarnwick::raster::detail
