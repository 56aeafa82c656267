#include "core/png/plain_png.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <libdeflate.h>
#include <zlib.h>

namespace tarnwick::png {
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

// One value of a grey or palette scanline: packed, leftmost pixel in the high bits.
inline unsigned valueAt(const std::uint8_t* row, std::size_t x, int depth) {
  if (depth == 8) return row[x];
  const std::size_t bit = x * std::size_t(depth);
  return (row[bit >> 3] >> (8 - depth - int(bit & 7))) & ((1u << depth) - 1);
}

constexpr std::array<std::uint8_t, 4> rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
  return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
}

}  // namespace

std::optional<PlainPng> PlainPng::read(std::span<const std::uint8_t> bytes, std::int64_t maxSide,
                                       std::int64_t maxArea) {
  // Checked as the first field of the chunk walk below, which reads on from byte 8.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 + 25 || std::memcmp(bytes.data(), kSignature, 8) != 0) return std::nullopt;
  PlainPng png;
  std::int64_t w = 0, h = 0;
  int colourType = -1;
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
      if (colourType >= 0 || n != 13 || data[10] || data[11] || data[12]) return std::nullopt;
      w = be32(data);
      h = be32(data + 4);
      png.depth_ = data[8];
      colourType = data[9];
      switch (colourType) {
        case 2:
        case 4:
        case 6:
          if (png.depth_ != 8) return std::nullopt;
          png.channels_ = colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
          png.hasAlpha_ = colourType != 2;
          break;
        case 0:
        case 3:
          if (png.depth_ != 1 && png.depth_ != 2 && png.depth_ != 4 && png.depth_ != 8)
            return std::nullopt;
          png.channels_ = 1;
          break;
        default:
          return std::nullopt;
      }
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
      // Only a suggestion in colour files, the palette itself in palette files, and wrong in
      // grey ones.
      if (inImage || !palette.empty() || n == 0 || n % 3 != 0 || n > 3 * 256 || colourType == 0 ||
          colourType == 4)
        return std::nullopt;
      palette = {data, n};
    } else if (type == "tRNS") {
      // Alpha for palette entries; a colour key (grey, RGB) is left to others.
      if (colourType != 3 || inImage || palette.empty() || !transparency.empty() ||
          n > palette.size() / 3)
        return std::nullopt;
      transparency = {data, n};
    } else if (type == "eXIf" || (type[0] & 0x20) == 0) {
      // An orientation, or a critical chunk this reader does not know.
      return std::nullopt;
    }
  }
  if (!ended || idat.empty() || w < 1 || h < 1 || w > maxSide || h > maxSide || w * h > maxArea)
    return std::nullopt;
  png.width_ = int(w);
  png.height_ = int(h);
  const int depth = png.depth_;
  if (colourType == 3) {
    const std::size_t entries = palette.size() / 3;
    if (entries == 0 || entries > (std::size_t(1) << depth)) return std::nullopt;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* c = &palette[i * 3];
      png.lookup_.push_back(
          rgba(c[0], c[1], c[2], i < transparency.size() ? transparency[i] : 255));
    }
    png.hasAlpha_ = !transparency.empty();
  } else if (colourType == 0) {
    const unsigned top = (1u << depth) - 1;
    for (unsigned v = 0; v <= top; ++v) {
      const std::uint32_t g = v * 255 / top;
      png.lookup_.push_back(rgba(g, g, g, 255));
    }
  }
  png.rowBytes_ = (std::size_t(w) * png.channels_ * std::size_t(depth) + 7) / 8;
  // Not zeroed: a stream that ends early leaves the pages of a huge claimed size untouched.
  const std::size_t rawSize = std::size_t(h) * (png.rowBytes_ + 1);
  png.raw_ = std::make_unique_for_overwrite<std::uint8_t[]>(rawSize);
  Decompressor inflater;
  if (!inflater.d) return std::nullopt;
  // Exactly the image's size from exactly the image data, or nothing: a stream that is short
  // or long, or data after it, is left to others.
  std::size_t used = 0, made = 0;
  if (libdeflate_zlib_decompress_ex(inflater.d, idat.data(), idat.size(), png.raw_.get(), rawSize,
                                    &used, &made) != LIBDEFLATE_SUCCESS ||
      used != idat.size() || made != rawSize)
    return std::nullopt;
  const std::vector<std::uint8_t> zeros(png.rowBytes_, 0);
  const std::uint8_t* prev = zeros.data();
  const std::size_t bpp = std::max<std::size_t>(1, png.channels_ * std::size_t(depth) / 8);
  const std::size_t entries = png.lookup_.size();
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint8_t* row = png.raw_.get() + std::size_t(y) * (png.rowBytes_ + 1);
    if (!unfilter(row[0], row + 1, prev, png.rowBytes_, bpp)) return std::nullopt;
    prev = row + 1;
    if (colourType == 3) {
      // An index past the palette: a decoder that knows every case says what that gives.
      for (std::size_t x = 0; x < std::size_t(w); ++x)
        if (valueAt(row + 1, x, depth) >= entries) return std::nullopt;
    }
  }
  return png;
}

void PlainPng::row(int y, std::uint8_t* out) const {
  const std::uint8_t* p = raw_.get() + std::size_t(y) * (rowBytes_ + 1) + 1;
  const std::size_t w = std::size_t(width_);
  if (!lookup_.empty()) {
    for (std::size_t x = 0; x < w; ++x, out += 4) {
      std::memcpy(out, lookup_[valueAt(p, x, depth_)].data(), 4);
    }
    return;
  }
  switch (channels_) {
    case 2:
      for (std::size_t x = 0; x < w; ++x, p += 2, out += 4)
        out[0] = out[1] = out[2] = p[0], out[3] = p[1];
      return;
    case 3:
      for (std::size_t x = 0; x < w; ++x, p += 3, out += 4)
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
      return;
    default:
      std::memcpy(out, p, w * 4);
  }
}

}  // namespace tarnwick::png
