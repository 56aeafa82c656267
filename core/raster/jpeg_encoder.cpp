#include <csetjmp>
#include <vector>

#include "core/image/jpeg_compressor.h"
#include "core/raster/encoders.h"
#include "core/raster/jpeg_rows.h"

namespace tarnwick::raster::detail {
namespace {

// Premultiplied c·a over white is c·a + (1 − a)·255: one addition a component, so an opaque
// pixel is unchanged and an almost transparent one comes out almost white.
void flattenRowOverWhite(const std::uint8_t* argb, int width, std::uint8_t* bgrx) {
  for (int x = 0; x < width; ++x, argb += 4, bgrx += 4) {
    const std::uint8_t clear = std::uint8_t(255 - argb[3]);
    bgrx[0] = std::uint8_t(argb[0] + clear);
    bgrx[1] = std::uint8_t(argb[1] + clear);
    bgrx[2] = std::uint8_t(argb[2] + clear);
    bgrx[3] = 255;
  }
}

}  // namespace

// Transparency is composited onto white.
std::optional<Bytes> encodeJpeg(const Surface& surface, int quality) {
  cairo_surface_t* s = surface.cairoSurface();
  cairo_surface_flush(s);
  // libjpeg-turbo reads cairo's little-endian ARGB32 directly as BGRX. Optimised Huffman
  // tables: 5-10 % smaller photos for a second pass over the coefficients.
  return compressJpegRows(cairo_image_surface_get_data(s), surface.width(), surface.height(),
                          std::size_t(cairo_image_surface_get_stride(s)),
                          JpegInput::PremultipliedOverWhite, quality, true);
}

}  // namespace tarnwick::raster::detail

namespace tarnwick::raster {

std::optional<std::vector<std::uint8_t>> compressJpegRows(const std::uint8_t* rows, int width,
                                                          int height, std::size_t stride,
                                                          JpegInput layout, int quality,
                                                          bool optimizeCoding) {
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return std::nullopt;
  // Made before setjmp, so that a longjmp skips no destructor.
  const bool overWhite = layout == JpegInput::PremultipliedOverWhite;
  std::vector<std::uint8_t> flattened(overWhite ? std::size_t(width) * 4 : 0);
  image::detail::JpegCompressor jpeg;
  if (setjmp(jpeg.errors.jump)) return std::nullopt;
  jpeg.writeToMemory();
  jpeg_compress_struct& cinfo = jpeg.cinfo;
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = layout == JpegInput::Gray ? 1 : layout == JpegInput::Rgb ? 3 : 4;
  cinfo.in_color_space = layout == JpegInput::Gray   ? JCS_GRAYSCALE
                         : layout == JpegInput::Rgb  ? JCS_RGB
                         : layout == JpegInput::Cmyk ? JCS_CMYK
                                                     : JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  if (layout == JpegInput::Cmyk) {
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = TRUE;
  }
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (optimizeCoding) cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint8_t* source = rows + std::size_t(cinfo.next_scanline) * stride;
    if (overWhite) {
      detail::flattenRowOverWhite(source, width, flattened.data());
      source = flattened.data();
    }
    JSAMPROW row = const_cast<JSAMPROW>(source);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return jpeg.bytes();
}

}  // namespace tarnwick::raster
