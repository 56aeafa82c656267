/*
 * Encodes a cairo raster as a PNG file in memory. A first pass over the pixels decides between RGB
 * and RGBA; a second converts each row, filters it and feeds it to a single deflate stream, whose
 * output then goes into one IDAT chunk. Rows must go in from top to bottom, since the Up filter
 * needs the row before and the compressor keeps its state between them. The output buffer may move
 * when it grows, so the stream's pointer is set anew each time.
 */
#include "core/pdf/page_png.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <cairo.h>
#include <zlib.h>

namespace tarnwick::pdf {
namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The CRC covers the type and the data but not the length, so start is taken after the length is
// written. An empty chunk such as IEND still gets a CRC over its four type bytes.
void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data,
              std::size_t size) {
  putU32(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(size + 4));
  putU32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encodePagePng(const raster::Surface& surface,
                                        const PagePngSettings& settings) {
  cairo_surface_t* s = surface.cairoSurface();
  // cairo may hold pending drawing, which has to reach the pixels before they are read directly.
  cairo_surface_flush(s);
  const int width = cairo_image_surface_get_width(s);
  const int height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* pixels = cairo_image_surface_get_data(s);
  if (!pixels || width <= 0 || height <= 0) throw std::runtime_error("The page raster is empty");

  bool opaque = true;
  for (int y = 0; y < height && opaque; ++y) {
    // Pixels are read as native 32-bit words with alpha in the top byte. One that is not fully
    // opaque settles the question and ends both loops.
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x)
      if ((row[x] >> 24) != 0xFF) {
        opaque = false;
        break;
      }
  }
  const int channels = opaque ? 3 : 4;
  const std::size_t rowBytes = std::size_t(width) * channels;

  z_stream z{};
  // A window of 15 bits gives the zlib format that PNG requires; negative values or 15 + 16 would
  // select raw deflate or gzip.
  if (deflateInit2(&z, settings.zlibLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("Failed to start PNG compression");
  std::vector<std::uint8_t> idat;
  // Grown on demand: a text page deflates to a small fraction of its raw size.
  idat.resize(std::max<std::size_t>(64 * 1024, (rowBytes + 1) * height / 8));
  z.next_out = idat.data();
  z.avail_out = static_cast<uInt>(idat.size());

  // current has one byte more for the filter type that leads each PNG row. previous starts as
  // zeros, which is what the Up filter takes as the row above the first.
  std::vector<std::uint8_t> current(rowBytes + 1), previous(rowBytes, 0), raw(rowBytes);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      std::uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      std::uint8_t* out = raw.data() + std::size_t(x) * channels;
      if (opaque) {
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
      } else {
        if (a != 0 && a != 255) {  // cairo stores premultiplied colour
          // Undoes the premultiplication, with a / 2 added for rounding: a stored 64 at alpha 128
          // gives (16320 + 64) / 128 = 128. Alpha 0 is kept out because it would divide by zero.
          r = (r * 255 + a / 2) / a;
          g = (g * 255 + a / 2) / a;
          b = (b * 255 + a / 2) / a;
        }
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
        out[3] = static_cast<std::uint8_t>(a);
      }
    }
    current[0] = static_cast<std::uint8_t>(settings.filter);
    std::uint8_t* f = current.data() + 1;
    switch (settings.filter) {
      case 1:
        // Differences wrap modulo 256, as PNG expects: 10 after a left neighbour of 250 is stored
        // as 16. The first pixel has no neighbour and is kept as it is.
        for (std::size_t i = 0; i < rowBytes; ++i)
          f[i] = static_cast<std::uint8_t>(raw[i] -
                                           (i >= std::size_t(channels) ? raw[i - channels] : 0));
        break;
      case 2:
        for (std::size_t i = 0; i < rowBytes; ++i)
          f[i] = static_cast<std::uint8_t>(raw[i] - previous[i]);
        break;
      default:
        std::memcpy(f, raw.data(), rowBytes);
        break;
    }
    // previous now holds this row's unfiltered bytes, and raw gets the old buffer, which the next
    // row overwrites completely.
    std::swap(previous, raw);
    z.next_in = current.data();
    z.avail_in = static_cast<uInt>(current.size());
    while (z.avail_in > 0) {
      if (z.avail_out == 0) {
        // The buffer is full here, so its old size is also the offset at which output continues.
        const std::size_t used = idat.size();
        idat.resize(used * 2);
        z.next_out = idat.data() + used;
        z.avail_out = static_cast<uInt>(idat.size() - used);
      }
      if (deflate(&z, Z_NO_FLUSH) != Z_OK) {
        deflateEnd(&z);
        throw std::runtime_error("PNG compression failed");
      }
    }
  }
  int rc;
  do {
    if (z.avail_out == 0) {
      const std::size_t used = idat.size();
      idat.resize(used * 2);
      z.next_out = idat.data() + used;
      z.avail_out = static_cast<uInt>(idat.size() - used);
    }
    // Z_OK means that output space ran out before the stream ended, so the loop makes room and
    // calls again until Z_STREAM_END or an error.
    rc = deflate(&z, Z_FINISH);
  } while (rc == Z_OK || rc == Z_BUF_ERROR);
  // The buffer is usually larger than the data, so the length comes from zlib's own count.
  const std::size_t idatSize = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("PNG compression failed");

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t ihdr[13];
  auto be32 = [](std::uint8_t* p, std::uint32_t v) {
    p[0] = v >> 24;
    p[1] = v >> 16;
    p[2] = v >> 8;
    p[3] = v;
  };
  be32(ihdr, static_cast<std::uint32_t>(width));
  be32(ihdr + 4, static_cast<std::uint32_t>(height));
  // Eight bits per channel, then colour type 2 for RGB or 6 for RGBA. The zeros are the standard
  // compression and filter methods and no interlacing.
  ihdr[8] = 8;
  ihdr[9] = opaque ? 2 : 6;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  // The signature takes 8 bytes, IHDR 25, and IDAT's framing and IEND 12 each: 57 in all, so 64
  // avoids a reallocation.
  png.reserve(idatSize + 64);
  putChunk(png, "IHDR", ihdr, sizeof ihdr);
  putChunk(png, "IDAT", idat.data(), idatSize);
  putChunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace tarnwick::pdf
