/*
 * Converts a PNG into the compressed rows and colour description that a PDF image needs. libpng
 * decodes from memory, and each finished row passes through RowSink into a RowDeflater for colour
 * and, where there is transparency, a second one for alpha. Palette images keep their packed
 * indices; other kinds become 8-bit samples. libpng reports errors by a long jump, so the objects
 * that own memory live in pngImageData, outside the function that is jumped back into.
 */
#include <algorithm>
#include <csetjmp>
#include <optional>
#include <cstring>
#include <stdexcept>
#include <string>

#include <png.h>
#include <zlib.h>

#include "core/image/engine.h"
#include "core/pdf/exif_orientation.h"
#include "core/pdf/pdf_image_data.h"

namespace tarnwick::pdf {
namespace {

// pos never passes data.size(), so the subtraction in readFromMemory cannot wrap.
struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (length > r->data.size() - r->pos) png_error(png, "truncated PNG data");
  std::memcpy(out, r->data.data() + r->pos, length);
  r->pos += length;
}

// libpng requires that this handler does not return. The message is copied into pngImageData's
// string first, then the jump makes decodeGuarded return false.
void onError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// Rows filtered with PNG "Up" and deflated as they arrive, so no whole filtered copy of an
// image is ever held.
class RowDeflater {
 public:
  RowDeflater() = default;
  // zlib's internal state points back to its z_stream, so a copy would not work, and two
  // destructors would free the same state.
  RowDeflater(const RowDeflater&) = delete;
  RowDeflater& operator=(const RowDeflater&) = delete;
  ~RowDeflater() {
    if (started_) deflateEnd(&z_);
  }

  void start(std::size_t rowBytes) {
    rowBytes_ = rowBytes;
    // The first row has no row above it, so "Up" subtracts zeros from it.
    previous_.assign(rowBytes, 0);
    filtered_.resize(rowBytes + 1);
    if (deflateInit(&z_, 6) != Z_OK) throw std::runtime_error("Failed to compress image data");
    started_ = true;
    out_.resize(64 * 1024);
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
  }
  bool started() const { return started_; }

  // Takes one row of exactly rowBytes_ bytes; start must have run. The differences wrap modulo
  // 256: a byte 5 below a byte 250 is stored as 11, and a reader gets 5 back from 250 + 11.
  void push(const std::uint8_t* row) {
    filtered_[0] = 2;  // Up
    for (std::size_t i = 0; i < rowBytes_; ++i)
      filtered_[i + 1] = static_cast<std::uint8_t>(row[i] - previous_[i]);
    // The unfiltered row is kept, since the next row is compared with the original bytes.
    std::memcpy(previous_.data(), row, rowBytes_);
    z_.next_in = filtered_.data();
    z_.avail_in = static_cast<uInt>(filtered_.size());
    // filtered_ is reused for the next row, so zlib has to take all of it before this returns.
    while (z_.avail_in > 0) {
      grow();
      if (deflate(&z_, Z_NO_FLUSH) != Z_OK)
        throw std::runtime_error("Failed to compress image data");
    }
  }

  // Ends the stream and gives up the buffer. Z_OK or Z_BUF_ERROR means that zlib still needs
  // output room, so the loop grows and asks again until Z_STREAM_END. Clearing started_ keeps the
  // destructor from ending the stream twice.
  std::vector<std::uint8_t> finish() {
    int rc;
    do {
      grow();
      rc = deflate(&z_, Z_FINISH);
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    if (rc != Z_STREAM_END) throw std::runtime_error("Failed to compress image data");
    // The buffer grows ahead of need; total_out is the part really written.
    out_.resize(z_.total_out);
    out_.shrink_to_fit();
    deflateEnd(&z_);
    started_ = false;
    return std::move(out_);
  }

 private:
  // Acts when the output window is full. The buffer doubles, by at most 1 GiB at a time: 64 KiB
  // becomes 128 KiB, and the new window is the second half. The resize may move the data, so
  // next_out is worked out again from the offset.
  void grow() {
    if (z_.avail_out != 0) return;
    const std::size_t used = out_.size();
    // zlib counts in 32 bits: past 4 GiB of output the window must not wrap.
    out_.resize(used + std::min<std::size_t>(used, 1u << 30));
    z_.next_out = out_.data() + used;
    z_.avail_out = static_cast<uInt>(out_.size() - used);
  }

  z_stream z_{};
  bool started_ = false;
  std::size_t rowBytes_ = 0;
  std::vector<std::uint8_t> previous_, filtered_, out_;
};

// The palette index of each pixel of a packed row.
int paletteIndex(const std::uint8_t* row, std::size_t x, int bitDepth) {
  const std::size_t bit = x * static_cast<std::size_t>(bitDepth);
  const int shift = 8 - bitDepth - static_cast<int>(bit % 8);
  return (row[bit / 8] >> shift) & ((1 << bitDepth) - 1);
}

// Where decoded rows go: the colour (or index) rows and, when there is transparency, a
// separate 8-bit alpha row each. Lives outside the setjmp frame.
struct RowSink {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, channels = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> paletteAlpha;
  std::optional<int> colorKeyIndex;
  bool softMask = false;
  // Samples a pixel without alpha, whereas channels counts alpha too.
  int colours = 1;
  int orientation = 1;  // of an eXIf chunk before the image data
  std::vector<std::uint8_t> row, colourRow, alphaRow;
  std::vector<std::uint8_t> interlaced;  // the whole image, only for interlaced files
  RowDeflater colour, alpha;

  // Decides the layout once the header is read.
  void prepare() {
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      // A colour key can name a single index, so it serves when exactly one entry is fully
      // transparent and none is partly so: alphas 0, 255, 255 give key 0. Alphas 0, 128 or 0, 0
      // need a soft mask, and 255 alone needs neither.
      int transparent = -1, partial = 0, zeros = 0;
      for (std::size_t i = 0; i < paletteAlpha.size(); ++i) {
        if (paletteAlpha[i] == 0) {
          ++zeros;
          transparent = static_cast<int>(i);
        } else if (paletteAlpha[i] != 255) {
          ++partial;
        }
      }
      if (zeros == 1 && partial == 0) colorKeyIndex = transparent;
      softMask = !colorKeyIndex && zeros + partial > 0;
      colour.start(rowBytes);
    } else {
      colours = (colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1;
      softMask = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
      colour.start(std::size_t(width) * colours);
      // Without alpha the decoded row already has this layout and is pushed directly, so no buffer
      // is needed.
      if (softMask) colourRow.resize(std::size_t(width) * colours);
    }
    if (softMask) {
      alpha.start(width);
      alphaRow.resize(width);
    }
  }

  void consume(const std::uint8_t* px) {
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      colour.push(px);
      if (softMask) {
        for (std::size_t x = 0; x < width; ++x) {
          const int index = paletteIndex(px, x, bitDepth);
          // The alpha table may be shorter than the palette; entries beyond it are opaque.
          alphaRow[x] = static_cast<std::size_t>(index) < paletteAlpha.size()
                            ? paletteAlpha[static_cast<std::size_t>(index)]
                            : 255;
        }
        alpha.push(alphaRow.data());
      }
      return;
    }
    if (!softMask) {
      colour.push(px);
      return;
    }
    for (std::size_t x = 0; x < width; ++x) {
      // Alpha follows the colour samples: p[1] for grey, p[3] for RGB.
      const std::uint8_t* p = px + x * channels;
      for (int c = 0; c < colours; ++c) colourRow[x * colours + c] = p[c];
      alphaRow[x] = p[colours];
    }
    colour.push(colourRow.data());
    alpha.push(alphaRow.data());
  }
};

// Returns false after a libpng error, which lands at the setjmp. A jump skips destructors, so
// buffers belong in out and rows, never in locals here. Exceptions from the deflaters pass through
// to pngImageData.
bool decodeGuarded(png_structp png, png_infop info, RowSink& out, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // The image engine's bounds: a decompression bomb fails before any allocation.
  if (out.width == 0 || out.height == 0 || out.width > image::kLimits.maxSide ||
      out.height > image::kLimits.maxSide ||
      std::int64_t(out.width) * out.height > image::kLimits.maxArea)
    png_error(png, "the image is too large");
  png_uint_32 exifLength = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif)
    out.orientation = exifOrientation({exif, exifLength});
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
    if (out.palette.empty()) png_error(png, "palette missing");
    png_bytep trans = nullptr;
    int transCount = 0;
    if (png_get_tRNS(png, info, &trans, &transCount, nullptr) && trans)
      out.paletteAlpha.assign(trans, trans + transCount);
  } else {
    // Palette images skip this step, since their rows stay packed as indices.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // A transparent colour becomes a real alpha channel, which prepare then sees in the colour
    // type and turns into a soft mask.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  }
  const int passes = png_set_interlace_handling(png);
  // Puts the transformations requested above into effect. The values are read again afterwards
  // because they now describe the rows as delivered: a 16-bit RGB file gives depth 8 and 3 bytes a
  // pixel. prepare depends on them.
  png_read_update_info(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colorType = png_get_color_type(png, info);
  out.channels = png_get_channels(png, info);
  out.rowBytes = png_get_rowbytes(png, info);
  out.prepare();
  if (passes <= 1) {
    // One row at a time: the decoded image is never held whole.
    out.row.resize(out.rowBytes);
    for (png_uint_32 y = 0; y < out.height; ++y) {
      png_read_row(png, out.row.data(), nullptr);
      out.consume(out.row.data());
    }
  } else {
    // Interlaced passes fill every row again, so those files need the whole image.
    out.interlaced.resize(out.rowBytes * out.height);
    rows.resize(out.height);
    for (png_uint_32 y = 0; y < out.height; ++y)
      rows[y] = out.interlaced.data() + std::size_t(y) * out.rowBytes;
    png_read_image(png, rows.data());
    for (png_uint_32 y = 0; y < out.height; ++y) out.consume(rows[y]);
  }
  return true;
}

}  // namespace

// The rows must lie back to back without padding, rowBytes * rowCount bytes in all.
std::vector<std::uint8_t> deflateWithPngPredictor(std::span<const std::uint8_t> rows,
                                                  std::size_t rowBytes, std::size_t rowCount) {
  RowDeflater deflater;
  deflater.start(rowBytes);
  for (std::size_t y = 0; y < rowCount; ++y) deflater.push(rows.data() + y * rowBytes);
  return deflater.finish();
}

PdfImageData pngImageData(std::span<const std::uint8_t> data) {
  std::string error = "invalid PNG data";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
  if (!png) throw std::runtime_error("The PNG image could not be read");
  png_infop info = png_create_info_struct(png);
  Reader reader{data, 0};
  png_set_read_fn(png, &reader, readFromMemory);
  RowSink d;
  std::vector<png_bytep> rows;
  bool ok = false;
  try {
    ok = info && decodeGuarded(png, info, d, rows);
  } catch (...) {
    // The deflaters and buffers can throw, and libpng's structures have no destructor to free
    // them.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) {
    // The dimensions were stored before the size test, so they can be checked again here for a
    // more exact message; if that call returns, the general one follows.
    if (error == "the image is too large") checkImagePixelLimits(d.width, d.height);
    // libpng's texts name chunks and checksums; the user learns that the file is damaged.
    throw std::runtime_error("The PNG image is damaged and could not be read");
  }

  PdfImageData img;
  img.width = static_cast<int>(d.width);
  img.height = static_cast<int>(d.height);
  img.filter = "/FlateDecode";
  img.orientation = d.orientation;
  if (d.colorType == PNG_COLOR_TYPE_PALETTE) {
    img.colorSpace = "/Indexed";
    img.palette = d.palette;
    img.bitsPerComponent = d.bitDepth;
    // Each pixel is one index, whatever its depth.
    img.predictorColors = 1;
    img.colorKeyIndex = d.colorKeyIndex;
  } else {
    img.colorSpace = d.colours == 3 ? "/DeviceRGB" : "/DeviceGray";
    img.bitsPerComponent = 8;
    img.predictorColors = d.colours;
  }
  img.data = d.colour.finish();
  // The alpha deflater is started only for a soft mask, so it may be finished only then.
  if (d.softMask) img.softMask = d.alpha.finish();
  return img;
}

}  // namespace tarnwick::pdf
