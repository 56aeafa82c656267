#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <zlib.h>

#include "core/image/engine.h"
#include "core/image/magick_io.h"
#include "core/image/plain_png_rewrite.h"
#include "core/image/png_output.h"
#include "core/image/strip_metadata.h"
#include "core/png/plain_png.h"

namespace tarnwick::image::detail {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
              std::size_t n) {
  put32(out, std::uint32_t(n));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  put32(out, std::uint32_t(crc32_z(0, out.data() + start, n + 4)));
}

// The file with its image made one pixel (of value 0: grey 0 or the first palette entry),
// every other chunk as it was: the engine reads all its metadata, before and after the
// pixels, in the time one pixel takes. The file has been checked by PlainPng.
std::vector<std::uint8_t> onePixelCopy(ImageBytes input) {
  std::vector<std::uint8_t> out(input.begin(), input.begin() + 8);
  bool imageWritten = false;
  std::size_t pixelBytes = 4;
  for (std::size_t at = 8; at + 12 <= input.size();) {
    const std::size_t n = be32(&input[at]);
    const std::uint8_t* type = &input[at + 4];
    const std::uint8_t* data = &input[at + 8];
    at += 12 + n;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      std::uint8_t ihdr[13];
      std::memcpy(ihdr, data, 13);
      const std::uint8_t one[8] = {0, 0, 0, 1, 0, 0, 0, 1};
      std::memcpy(ihdr, one, 8);
      const int channels = ihdr[9] == 2 ? 3 : ihdr[9] == 4 ? 2 : ihdr[9] == 6 ? 4 : 1;
      pixelBytes = (std::size_t(channels) * ihdr[8] + 7) / 8;
      putChunk(out, "IHDR", ihdr, 13);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (imageWritten) continue;
      imageWritten = true;
      // A filter byte and the bytes of one pixel, all zero.
      const std::uint8_t raw[5] = {};
      std::uint8_t packed[64];
      uLongf size = sizeof packed;
      compress(packed, &size, raw, uLong(1 + pixelBytes));
      putChunk(out, "IDAT", packed, size);
    } else {
      out.insert(out.end(), type - 4, data + n + 4);
    }
  }
  return out;
}

// The input's attributes (profiles, text, gamma and chromaticities, resolution, background,
// page offset) as the engine reads them, on one pixel: all its writer needs for the metadata
// chunks. nullopt when the engine has anything to say about them, or an orientation to
// apply.
std::optional<Magick::Image> attributesOf(ImageBytes input) {
  const std::vector<std::uint8_t> copy = onePixelCopy(input);
  Magick::Image image;
  try {
    image.read(Magick::Blob(copy.data(), copy.size()));
  } catch (const Magick::Exception&) {
    return std::nullopt;  // warnings too: the engine's read of the whole file decides
  }
  if (!image.isValid() || image.columns() != 1 || image.rows() != 1 ||
      (image.orientation() != Magick::TopLeftOrientation &&
       image.orientation() != Magick::UndefinedOrientation))
    return std::nullopt;
  return image;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> rewritePlainPng(ImageBytes input, int quality,
                                                         bool stripMetadata) {
  const auto png = png::PlainPng::read(input, kLimits.maxSide, kLimits.maxArea);
  if (!png) return std::nullopt;
  ensureEngine();
  std::optional<Magick::Image> attributes = attributesOf(input);
  if (!attributes) return std::nullopt;
  if (stripMetadata) detail::stripMetadata(*attributes);
  png::RgbaRows rows;
  rows.width = png->width();
  rows.height = png->height();
  rows.mayHaveAlpha = png->hasAlpha();
  rows.row = [&png](int y, void* out) { png->row(y, static_cast<std::uint8_t*>(out)); };
  return writePngRows(rows, *attributes, quality);
}

}  // namespace tarnwick::image::detail
