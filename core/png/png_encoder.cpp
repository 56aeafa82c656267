/*
 * Assembles a complete PNG file in memory. encodePng settles the layout first, since the
 * background may add a palette entry and raise the bit depth; only then are the rows deflated,
 * with the effort that sampledEffort returns. Header, metadata, palette and image data are then
 * appended in file order, each chunk framed by writeChunk with its length and checksum.
 */
#include "core/png/png_encoder.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "core/png/band_deflate.h"
#include "core/png/png_layout.h"
#include "core/png/sampled_effort.h"

namespace tarnwick::png {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// type must point at four characters and needs no terminator. The length counts the data alone,
// while the CRC covers type and data, so start is taken after the length is written.
void writeChunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t n) {
  put32(out, std::uint32_t(n));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  // IEND passes a null pointer with n 0.
  if (n > 0) out.insert(out.end(), data, data + n);
  put32(out, std::uint32_t(crc32_z(0, out.data() + start, n + 4)));
}

void writeChunk(Bytes& out, const char* type, const Bytes& data) {
  writeChunk(out, type, data.data(), data.size());
}

void writeChunks(Bytes& out, const std::vector<Chunk>& chunks) {
  for (const Chunk& c : chunks) {
    const char type[4] = {c.type[0], c.type[1], c.type[2], c.type[3]};
    writeChunk(out, type, c.data);
  }
}

// bKGD in the output's colour type; a palette image names an entry, so a background that
// is not in the palette is left out.
std::optional<Bytes> backgroundChunk(const Layout& layout, const std::array<std::uint16_t, 3>& c) {
  const int depth = layout.bitDepth;
  auto scaled = [depth](std::uint16_t v) {
    // Rounds to nearest: at depth 8, 32768 gives (32768 * 255 + 32767) / 65535 = 128.
    return std::uint16_t(depth == 16 ? v : (v * ((1u << depth) - 1) + 32767) / 65535);
  };
  Bytes b;
  auto put16 = [&b](std::uint16_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
  };
  switch (layout.colour) {
    case ColourType::Grey:
    case ColourType::GreyAlpha:
      put16(scaled(c[0]));
      return b;
    case ColourType::Rgb:
    case ColourType::Rgba:
      for (std::uint16_t v : c) put16(scaled(v));
      return b;
    case ColourType::Palette: {
      const std::uint32_t key =
          std::uint32_t(c[0] >> 8) | std::uint32_t(c[1] >> 8) << 8 | std::uint32_t(c[2] >> 8) << 16;
      for (std::size_t i = 0; i < layout.palette.size(); ++i) {
        // Alpha is masked off, as bKGD names a colour only; the first entry with that RGB wins.
        if ((layout.palette[i] & 0xffffffu) == key) return Bytes{std::uint8_t(i)};
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// A palette that lacks the background colour gets it while there is room, so bKGD can
// name it.
Layout withBackground(Layout layout, const Metadata& metadata) {
  if (layout.colour != ColourType::Palette || !metadata.background) return layout;
  const auto& c = *metadata.background;
  const std::uint32_t key = std::uint32_t(c[0] >> 8) | std::uint32_t(c[1] >> 8) << 8 |
                            std::uint32_t(c[2] >> 8) << 16 | 0xff000000u;
  if (std::find(layout.palette.begin(), layout.palette.end(), key) != layout.palette.end() ||
      layout.palette.size() >= 256)
    return layout;
  // Added at the end, so the indices of the existing entries stay the same. A 17th colour takes
  // the depth from 4 straight to 8 bits, as PNG allows none between.
  layout.palette.push_back(key);
  while ((std::size_t(1) << layout.bitDepth) < layout.palette.size()) layout.bitDepth *= 2;
  return layout;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const RgbaRows& pixels, const Effort& effort,
                                    const Metadata& metadata) {
  return encodePng(pixels, chooseLayout(pixels), effort, metadata);
}

std::vector<std::uint8_t> encodePng(const RgbaRows& pixels, const Layout& chosen,
                                    const Effort& effort, const Metadata& metadata) {
  const Layout layout = withBackground(chosen, metadata);
  std::vector<Bytes> idat =
      detail::deflateBands(pixels, layout, detail::sampledEffort(pixels, layout, effort));

  // Only a reservation: 12 bytes of framing for each IDAT chunk and 1024 for the rest; larger
  // metadata just makes the vector grow.
  std::size_t total = 1024;
  for (const Bytes& b : idat) total += b.size() + 12;
  Bytes out;
  out.reserve(total);
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  Bytes ihdr;
  put32(ihdr, std::uint32_t(pixels.width));
  put32(ihdr, std::uint32_t(pixels.height));
  // The three zeros are deflate, the standard filter set and no interlacing.
  ihdr.insert(ihdr.end(), {std::uint8_t(layout.bitDepth), std::uint8_t(layout.colour), 0, 0, 0});
  writeChunk(out, "IHDR", ihdr);
  writeChunks(out, metadata.beforePalette);
  if (layout.colour == ColourType::Palette) {
    Bytes plte, trns;
    for (std::uint32_t c : layout.palette) {
      plte.insert(plte.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
      // tRNS matches alpha to palette entries by position, and entries past its end are opaque, so
      // the translucent colours must stand first in layout.palette.
      if ((c >> 24) != 255) trns.push_back(std::uint8_t(c >> 24));
    }
    writeChunk(out, "PLTE", plte);
    if (!trns.empty()) writeChunk(out, "tRNS", trns);
  }
  // bKGD has to follow PLTE, whose entries it may index, and precede the image data.
  if (metadata.background) {
    if (auto bkgd = backgroundChunk(layout, *metadata.background)) writeChunk(out, "bKGD", *bkgd);
  }
  writeChunks(out, metadata.beforeImage);
  for (const Bytes& b : idat) writeChunk(out, "IDAT", b);
  writeChunks(out, metadata.afterImage);
  writeChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace tarnwick::png
