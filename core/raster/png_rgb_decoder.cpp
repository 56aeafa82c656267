#include "core/raster/png_rgb_decoder.h"

#include "core/raster/argb_pixel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "core/image/engine.h"

namespace tarnwick::raster::detail {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one row's filter in place; prev is the row above (zeros for the first).
bool unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
              std::size_t bpp) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i)
        row[i] = std::uint8_t(row[i] + ((unsigned(row[i - bpp]) + prev[i]) >> 1));
      return true;
    case 4:
      for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
      for (std::size_t i = bpp; i < n; ++i)
        row[i] = std::uint8_t(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
      return true;
  }
  return false;
}

struct Decompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Decompressor() {
    if (d) libdeflate_free_decompressor(d);
  }
};

// What the IHDR and the chunks before the image say about the pixels.
struct Format {
  int colourType = 0;
  int depth = 8;
  std::size_t channels = 0;
  std::vector<std::uint32_t> lookup;  // grey levels or palette entries as surface pixels
};

bool readHeader(const std::uint8_t* data, std::size_t n, Format& f) {
  if (n != 13 || data[10] || data[11] || data[12]) return false;
  f.colourType = data[9];
  f.depth = data[8];
  switch (f.colourType) {
    case 2:
    case 4:
    case 6:
      if (f.depth != 8) return false;
      f.channels = f.colourType == 2 ? 3 : f.colourType == 4 ? 2 : 4;
      return true;
    case 0:
    case 3:
      if (f.depth != 1 && f.depth != 2 && f.depth != 4 && f.depth != 8) return false;
      f.channels = 1;
      return true;
  }
  return false;
}

// One value of a grey or palette scanline: packed leftmost pixel in the high bits.
inline unsigned valueAt(const std::uint8_t* row, std::int64_t x, int depth) {
  if (depth == 8) return row[x];
  const std::int64_t bit = x * depth;
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

}  // namespace

std::optional<Surface> decodeRgbPng(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 + 25 || std::memcmp(bytes.data(), kSignature, 8) != 0) return std::nullopt;
  std::int64_t w = 0, h = 0;
  Format format;
  std::span<const std::uint8_t> palette, transparency;
  std::vector<std::uint8_t> joined;  // the IDAT data, when it comes in several chunks
  std::span<const std::uint8_t> idat;
  bool inImage = false, imageDone = false, ended = false;
  for (std::size_t at = 8; at + 12 <= bytes.size() && !ended;) {
    const std::size_t n = be32(&bytes[at]);
    if (n > bytes.size() - at - 12) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    const std::uint8_t* data = &bytes[at + 8];
    if (crc32_z(0, &bytes[at + 4], n + 4) != be32(data + n)) return std::nullopt;
    at += 12 + n;
    if (at == 8 + 12 + n && type != "IHDR") return std::nullopt;
    if (inImage && type != "IDAT") imageDone = true;
    if (type == "IHDR") {
      if (!readHeader(data, n, format)) return std::nullopt;
      w = be32(data);
      h = be32(data + 4);
    } else if (type == "IDAT") {
      if (imageDone) return std::nullopt;
      if (!inImage) {
        idat = {data, n};
      } else {
        if (joined.empty()) joined.assign(idat.begin(), idat.end());
        joined.insert(joined.end(), data, data + n);
        idat = joined;
      }
      inImage = true;
    } else if (type == "IEND") {
      ended = true;
    } else if (type == "PLTE") {
      // Only a suggestion in colour files; the palette itself in palette files.
      if (inImage || !palette.empty() || n == 0 || n % 3 != 0 || format.colourType == 0 ||
          format.colourType == 4)
        return std::nullopt;
      palette = {data, n};
    } else if (type == "tRNS") {
      // Alpha for palette entries is the palette's; a colour key (grey, RGB) is libpng's.
      if (format.colourType != 3 || inImage || palette.empty() || !transparency.empty() ||
          n > palette.size() / 3)
        return std::nullopt;
      transparency = {data, n};
    } else if (type == "eXIf" || (type[0] & 0x20) == 0) {
      // An orientation or a critical chunk we do not know: libpng's path or the engine
      // decides.
      return std::nullopt;
    }
  }
  if (!ended || idat.empty() || w < 1 || h < 1 || w > image::kLimits.maxSide ||
      h > image::kLimits.maxSide || w * h > image::kLimits.maxArea || w > kMaxSurfaceSide ||
      h > kMaxSurfaceSide || w * h > kMaxSurfacePixels) {
    return std::nullopt;
  }
  const int depth = format.depth;
  if (format.colourType == 3) {
    const std::size_t entries = palette.size() / 3;
    if (entries == 0 || entries > (std::size_t(1) << depth)) return std::nullopt;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* c = &palette[i * 3];
      format.lookup.push_back(
          argbPixel(c[0], c[1], c[2], i < transparency.size() ? transparency[i] : 255));
    }
  } else if (format.colourType == 0) {
    const unsigned top = (1u << depth) - 1;
    for (unsigned v = 0; v <= top; ++v) {
      const std::uint32_t g = v * 255 / top;
      format.lookup.push_back(argbPixel(g, g, g, 255));
    }
  }
  const std::size_t channels = format.channels;
  const std::size_t rowBytes = (std::size_t(w) * channels * std::size_t(depth) + 7) / 8;
  std::vector<std::uint8_t> raw(std::size_t(h) * (rowBytes + 1));
  Decompressor inflater;
  if (!inflater.d) return std::nullopt;
  // Exactly the image's size or nothing: a stream that is short or long is left to libpng.
  if (libdeflate_zlib_decompress(inflater.d, idat.data(), idat.size(), raw.data(), raw.size(),
                                 nullptr) != LIBDEFLATE_SUCCESS)
    return std::nullopt;
  std::vector<std::uint8_t> zeros(rowBytes, 0);
  Surface surface(static_cast<int>(w), static_cast<int>(h));
  cairo_surface_t* s = surface.cairoSurface();
  cairo_surface_flush(s);
  unsigned char* pixels = cairo_image_surface_get_data(s);
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(s));
  const std::uint8_t* prev = zeros.data();
  const std::size_t bpp = std::max<std::size_t>(1, channels * std::size_t(depth) / 8);
  const std::size_t lookupSize = format.lookup.size();
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint8_t* row = &raw[std::size_t(y) * (rowBytes + 1)];
    if (!unfilter(row[0], row + 1, prev, rowBytes, bpp)) return std::nullopt;
    prev = row + 1;
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * stride);
    const std::uint8_t* p = row + 1;
    if (!format.lookup.empty()) {
      for (std::int64_t x = 0; x < w; ++x) {
        const unsigned v = valueAt(p, x, depth);
        // An index past the palette: libpng's path says what that gives.
        if (v >= lookupSize) return std::nullopt;
        out[x] = format.lookup[v];
      }
    } else if (channels == 2) {
      for (std::int64_t x = 0; x < w; ++x, p += 2) out[x] = argbPixel(p[0], p[0], p[0], p[1]);
    } else {
      for (std::int64_t x = 0; x < w; ++x, p += channels) {
        out[x] = argbPixel(p[0], p[1], p[2], channels == 4 ? p[3] : 255);
      }
    }
  }
  cairo_surface_mark_dirty(s);
  return surface;
}

}  // namespace tarnwick::raster::detail
