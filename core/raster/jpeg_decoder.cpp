/*
 * Decodes ordinary JPEG data straight into a cairo surface and turns it upright. The header is
 * read first; it decides whether the file is taken and supplies the orientation, and the same
 * decompressor then writes the pixel rows. The order matters, since the later steps rely on what
 * the header call left in the decompressor. Rows lost to a fatal error are painted grey before the
 * turn, so they move with the rest of the picture.
 */
#include "core/raster/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <iterator>
#include <cstdio>

#include <memory>

#include <jpeglib.h>

#include "core/image/engine.h"
#include "core/image/exif_orient_pixels.h"
#include "core/image/jpeg_decompressor.h"

namespace tarnwick::raster::detail {
namespace {

// Bounds-checked reads from the EXIF block.
struct Reader {
  std::span<const std::uint8_t> data;
  bool little = true;
  // Compares by subtraction because at + n could wrap around for an offset taken from the file.
  // The readers below do no checking, so ok has to cover their bytes first.
  bool ok(std::size_t at, std::size_t n) const {
    return at <= data.size() && n <= data.size() - at;
  }
  std::uint32_t u16(std::size_t at) const {
    // The bytes 01 12 give 0x0112 in big-endian order and 0x1201 in little-endian order.
    return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
  }
  std::uint32_t u32(std::size_t at) const {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  }
};

}  // namespace

int exifOrientation(std::span<const std::uint8_t> app1) {
  static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  if (app1.size() < 6 || !std::equal(std::begin(kExif), std::end(kExif), app1.begin())) return 1;
  // Offsets inside the block count from the byte order mark, so the six-byte prefix is cut off
  // here.
  Reader r{app1.subspan(6)};
  if (!r.ok(0, 8)) return 1;
  if (r.data[0] == 'I' && r.data[1] == 'I')
    r.little = true;
  else if (r.data[0] == 'M' && r.data[1] == 'M')
    r.little = false;
  else
    return 1;
  // The offset comes from the file and may point anywhere, hence the check before the count is
  // read.
  const std::size_t ifd = r.u32(4);
  if (!r.ok(ifd, 2)) return 1;
  const std::size_t count = r.u16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    // Entries are 12 bytes each after the 2-byte count, so the third one (i = 2) starts at ifd +
    // 26. A count larger than the data ends at the check below with 1.
    const std::size_t entry = ifd + 2 + i * 12;
    if (!r.ok(entry, 12)) return 1;
    if (r.u16(entry) != 0x0112) continue;
    const std::uint32_t value = r.u16(entry + 8);  // SHORT, held in the entry itself
    return value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
}

Surface orient(Surface stored, int orientation) {
  if (orientation <= 1 || orientation > 8) return stored;
  const int w = stored.width();
  const int h = stored.height();
  // Orientations 5 to 8 include a quarter turn, so a stored 400 x 300 picture becomes 300 x 400.
  const bool swap = orientation >= 5;
  Surface out(swap ? h : w, swap ? w : h);
  cairo_surface_flush(stored.cairoSurface());
  image::orientPixels({cairo_image_surface_get_data(stored.cairoSurface()),
                       std::size_t(cairo_image_surface_get_stride(stored.cairoSurface())), w, h, 4},
                      orientation, cairo_image_surface_get_data(out.cairoSurface()),
                      std::size_t(cairo_image_surface_get_stride(out.cairoSurface())));
  cairo_surface_mark_dirty(out.cairoSurface());
  return out;
}

namespace {

// libjpeg reports errors by longjmp; the steps below keep no C++ objects alive across it.
using JpegDecoder = image::detail::JpegDecompressor;

// Decodes into the surface and returns the number of rows written. Like a browser, a file
// that ends early or holds damaged data keeps what was decoded: libjpeg warns and fills
// what is missing, and rows after a fatal error mid-image are painted grey by the caller.
int readPixels(JpegDecoder& d, unsigned char* data, int stride) {
  // A fatal error in the calls below lands here. After 120 finished rows the result is 120, and
  // the caller paints from row 120 down; an error before the first row gives 0.
  if (setjmp(d.errors.jump)) return static_cast<int>(d.cinfo.output_scanline);
  // The surface is opaque, so straight and premultiplied colours are the same.
  d.cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&d.cinfo);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = data + std::size_t(d.cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  return static_cast<int>(d.cinfo.output_height);
}

void paintGrey(unsigned char* data, int stride, int width, int fromRow, int rows) {
  for (int y = fromRow; y < rows; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    std::fill(row, row + width, 0xff808080u);
  }
}

}  // namespace

bool readJpegHeader(JpegDecoder& d, std::span<const std::uint8_t> bytes) {
  // The jump target is valid only while this function runs, so readPixels sets its own.
  if (setjmp(d.errors.jump)) return false;
  // libjpeg keeps a pointer to these bytes without copying them, so they must stay alive until
  // decoding ends.
  jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Has to come before the header is read, or libjpeg skips the APP1 data.
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d.cinfo, TRUE);
  return true;
}

bool takenByFastPath(const JpegDecoder& d) {
  const jpeg_decompress_struct& cinfo = d.cinfo;
  const auto w = std::int64_t(cinfo.image_width);
  const auto h = std::int64_t(cinfo.image_height);
  const bool plainColour = cinfo.jpeg_color_space == JCS_YCbCr ||
                           cinfo.jpeg_color_space == JCS_RGB ||
                           cinfo.jpeg_color_space == JCS_GRAYSCALE;
  return plainColour && w >= 1 && h >= 1 && w <= image::kLimits.maxSide &&
         h <= image::kLimits.maxSide && w * h <= image::kLimits.maxArea && w <= kMaxSurfaceSide &&
         h <= kMaxSurfaceSide && w * h <= kMaxSurfacePixels && !d.errors.warned;
}

int savedExifOrientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    // A result of 1 may just mean an APP1 block without EXIF, so the search goes on to the next
    // marker.
    const int orientation = exifOrientation({m->data, m->data_length});
    if (orientation != 1) return orientation;
  }
  return 1;
}

std::optional<Surface> decodeJpegFast(std::span<const std::uint8_t> bytes) {
  auto decoder = std::make_unique<JpegDecoder>();
  if (!readJpegHeader(*decoder, bytes) || !takenByFastPath(*decoder)) return std::nullopt;
  const auto w = std::int64_t(decoder->cinfo.image_width);
  const auto h = std::int64_t(decoder->cinfo.image_height);
  // Read before the pixels, because jpeg_finish_decompress releases the saved markers.
  const int orientation = savedExifOrientation(decoder->cinfo);
  Surface surface(static_cast<int>(w), static_cast<int>(h));
  unsigned char* data = cairo_image_surface_get_data(surface.cairoSurface());
  const int stride = cairo_image_surface_get_stride(surface.cairoSurface());
  const int rows = readPixels(*decoder, data, stride);
  if (rows == 0) return std::nullopt;  // nothing decodable: the engine says why
  paintGrey(data, stride, static_cast<int>(w), rows, static_cast<int>(h));
  cairo_surface_mark_dirty(surface.cairoSurface());
  return orient(std::move(surface), orientation);
}

}  // namespace tarnwick::raster::detail
