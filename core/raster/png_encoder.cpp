#include <csetjmp>
#include <cstdint>
#include <vector>

#include <png.h>

#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {
namespace {

// Two settings, chosen by measurement (bench/image/png_settings.md): photos and pages want
// opposite ones. On photo-like 4000 x 3000 renders, zlib level 1 with the run-length
// strategy and the Average filter takes 0.33-0.38 s for 8.5-21.5 MB, where libpng's default
// (level 6, adaptive filters) takes 1.4-3.8 s for the same sizes and level 2 without a filter
// 0.56-0.79 s for 17-30 MB. On a rendered text page and a screenshot it is the other way:
// level 2, default strategy, no filter gives 428 KB in 19 ms (page) where the photo setting
// gives 1203 KB in 24 ms, and 133 KB against 176 KB on the screenshot. Long runs of one
// colour, which deflate's string matching already handles, tell the two apart: on every
// 16th row, 84-98 % of the pixels of pages and screenshots equal their left neighbour, at
// most 35 % of a photo's.
struct PngSettings {
  int zlibLevel;
  int zlibStrategy;
  int filters;
};
constexpr PngSettings kPhotoSettings{1, 3 /* Z_RLE */, PNG_FILTER_AVG};
constexpr PngSettings kFlatSettings{2, 0 /* Z_DEFAULT_STRATEGY */, PNG_FILTER_NONE};
constexpr double kFlatShare = 0.6;
constexpr int kSampleRowStep = 16;

bool looksFlat(const Surface& surface) {
  cairo_surface_t* s = surface.cairoSurface();
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const int w = surface.width();
  std::size_t same = 0, total = 0;
  for (int y = 0; y < surface.height(); y += kSampleRowStep) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 1; x < w; ++x) same += row[x] == row[x - 1];
    total += std::size_t(w - 1);
  }
  return total > 0 && double(same) >= kFlatShare * double(total);
}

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
  const PngSettings& settings = looksFlat(surface) ? kFlatSettings : kPhotoSettings;
  png_set_compression_level(png, settings.zlibLevel);
  png_set_compression_strategy(png, settings.zlibStrategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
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
