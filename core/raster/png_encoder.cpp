#include <csetjmp>
#include <vector>

#include <png.h>

#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {
namespace {

// Chosen by measurement on 4000 x 3000 RGB images (a smooth photo-like render, the same with
// noise, a flat screenshot): zlib level 1 with the run-length strategy and the Average filter
// encodes in 0.37 s where libpng's defaults (level 6, adaptive filters) take 5.0 s, and its
// files are no larger on photos (11.4 MB against 12.7 MB) and 0.07 MB against 0.05 MB on the
// screenshot. Up and Sub are as fast but 15-20 % larger on photos; Paeth is slower.
constexpr int kZlibLevel = 1;
constexpr int kZlibStrategy = 3;  // Z_RLE
constexpr int kFilters = PNG_FILTER_AVG;

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

}  // namespace

std::optional<Bytes> encodePng(const Surface& surface) {
  const int w = surface.width();
  const int h = surface.height();
  const bool opaque = isOpaque(surface);
  const int channels = opaque ? 3 : 4;
  Bytes out;
  out.reserve(std::size_t(w) * h);
  std::vector<std::uint8_t> row(std::size_t(w) * channels);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, appendToVector, flushNothing);
  png_set_compression_level(png, kZlibLevel);
  png_set_compression_strategy(png, kZlibStrategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  cairo_surface_t* s = surface.cairoSurface();
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    unpremultiplyRow(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride), w,
                     !opaque, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tarnwick::raster::detail
