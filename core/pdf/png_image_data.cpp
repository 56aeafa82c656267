#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <string>

#include <png.h>
#include <zlib.h>

#include "core/pdf/pdf_image_data.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {
namespace {

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->pos + length > r->data.size()) png_error(png, "truncated PNG data");
  std::memcpy(out, r->data.data() + r->pos, length);
  r->pos += length;
}

void onError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// libpng reports errors with longjmp; all C++ objects live outside the guarded frame.
struct Decoded {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, channels = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> paletteAlpha;
};

bool decodeGuarded(png_structp png, png_infop info, Decoded& out, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // The same bound as a drawing surface: a decompression bomb fails before any allocation.
  if (out.width == 0 || out.height == 0 || out.width > raster::kMaxSurfaceSide ||
      out.height > raster::kMaxSurfaceSide ||
      std::int64_t(out.width) * out.height > raster::kMaxSurfacePixels)
    png_error(png, "the image is too large");
  if (depth == 16) png_set_strip_16(png);
  if (out.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &pal, &count) && count > 0) {
      for (int i = 0; i < count; ++i) {
        out.palette.push_back(pal[i].red);
        out.palette.push_back(pal[i].green);
        out.palette.push_back(pal[i].blue);
      }
    }
    png_bytep trans = nullptr;
    int transCount = 0;
    if (png_get_tRNS(png, info, &trans, &transCount, nullptr) && trans)
      out.paletteAlpha.assign(trans, trans + transCount);
  } else {
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colorType = png_get_color_type(png, info);
  out.channels = png_get_channels(png, info);
  out.rowBytes = png_get_rowbytes(png, info);
  out.pixels.resize(out.rowBytes * out.height);
  rows.resize(out.height);
  for (png_uint_32 y = 0; y < out.height; ++y) rows[y] = out.pixels.data() + y * out.rowBytes;
  png_read_image(png, rows.data());
  return true;
}

Decoded decodePng(std::span<const std::uint8_t> data) {
  std::string error = "invalid PNG data";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
  if (!png) throw std::runtime_error("Failed to read PNG");
  png_infop info = png_create_info_struct(png);
  Reader reader{data, 0};
  png_set_read_fn(png, &reader, readFromMemory);
  Decoded out;
  std::vector<png_bytep> rows;
  const bool ok = info && decodeGuarded(png, info, out, rows);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) throw std::runtime_error("Failed to read PNG: " + error);
  return out;
}

// The palette index of each pixel of a packed row.
int paletteIndex(const std::uint8_t* row, std::size_t x, int bitDepth) {
  const std::size_t bit = x * static_cast<std::size_t>(bitDepth);
  const int shift = 8 - bitDepth - static_cast<int>(bit % 8);
  return (row[bit / 8] >> shift) & ((1 << bitDepth) - 1);
}

}  // namespace

std::vector<std::uint8_t> deflateWithPngPredictor(std::span<const std::uint8_t> rows,
                                                  std::size_t rowBytes, std::size_t rowCount) {
  std::vector<std::uint8_t> filtered;
  filtered.reserve((rowBytes + 1) * rowCount);
  for (std::size_t y = 0; y < rowCount; ++y) {
    const std::uint8_t* row = rows.data() + y * rowBytes;
    const std::uint8_t* above = y ? row - rowBytes : nullptr;
    filtered.push_back(2);  // Up
    for (std::size_t i = 0; i < rowBytes; ++i)
      filtered.push_back(static_cast<std::uint8_t>(row[i] - (above ? above[i] : 0)));
  }
  uLongf size = compressBound(filtered.size());
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, filtered.data(), filtered.size(), 6) != Z_OK)
    throw std::runtime_error("Failed to compress image data");
  out.resize(size);
  return out;
}

PdfImageData pngImageData(std::span<const std::uint8_t> png) {
  Decoded d = decodePng(png);
  PdfImageData img;
  img.width = static_cast<int>(d.width);
  img.height = static_cast<int>(d.height);
  img.filter = "/FlateDecode";
  const std::size_t w = d.width, h = d.height;

  if (d.colorType == PNG_COLOR_TYPE_PALETTE) {
    if (d.palette.empty()) throw std::runtime_error("Failed to read PNG: palette missing");
    img.colorSpace = "/Indexed";
    img.palette = d.palette;
    img.bitsPerComponent = d.bitDepth;
    img.predictorColors = 1;
    img.data = deflateWithPngPredictor(d.pixels, d.rowBytes, h);
    int transparent = -1, partial = 0, zeros = 0;
    for (std::size_t i = 0; i < d.paletteAlpha.size(); ++i) {
      if (d.paletteAlpha[i] == 0) {
        ++zeros;
        transparent = static_cast<int>(i);
      } else if (d.paletteAlpha[i] != 255) {
        ++partial;
      }
    }
    if (zeros == 1 && partial == 0) {
      img.colorKeyIndex = transparent;
    } else if (zeros + partial > 0) {
      std::vector<std::uint8_t> alpha(w * h);
      for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = d.pixels.data() + y * d.rowBytes;
        for (std::size_t x = 0; x < w; ++x) {
          const int index = paletteIndex(row, x, d.bitDepth);
          alpha[y * w + x] =
              static_cast<std::size_t>(index) < d.paletteAlpha.size() ? d.paletteAlpha[index] : 255;
        }
      }
      img.softMask = deflateWithPngPredictor(alpha, w, h);
    }
    return img;
  }

  const bool hasAlpha = (d.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  const int colours = (d.colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1;
  img.colorSpace = colours == 3 ? "/DeviceRGB" : "/DeviceGray";
  img.bitsPerComponent = 8;
  img.predictorColors = colours;
  if (!hasAlpha) {
    img.data = deflateWithPngPredictor(d.pixels, d.rowBytes, h);
    return img;
  }
  std::vector<std::uint8_t> colour(w * h * colours), alpha(w * h);
  const int channels = d.channels;
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = d.pixels.data() + y * d.rowBytes;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* px = row + x * channels;
      for (int c = 0; c < colours; ++c) colour[(y * w + x) * colours + c] = px[c];
      alpha[y * w + x] = px[colours];
    }
  }
  img.data = deflateWithPngPredictor(colour, w * colours, h);
  img.softMask = deflateWithPngPredictor(alpha, w, h);
  return img;
}

}  // namespace tarnwick::pdf
