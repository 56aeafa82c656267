#include "core/pdf/encode_page_image.h"

#include <array>
#include <stdexcept>

#include <cairo.h>

#include "core/image/formats.h"
#include "core/png/png_encoder.h"
#include "core/raster/encode.h"

namespace tarnwick::pdf {
namespace {

// A page is drawn onto opaque white, so its pixels need no unpremultiplying: the rows go to
// the PNG writer as a plain byte swizzle, the same samples the surface encoder gives, at a
// fraction of its cost (the writer reads each row two or three times). nullopt when some
// pixel is not opaque after all.
std::optional<std::vector<std::uint8_t>> opaquePagePng(const raster::Surface& surface) {
  cairo_surface_t* s = surface.cairoSurface();
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(s));
  const int w = surface.width(), h = surface.height();
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    std::uint32_t all = 0xff000000u;
    for (int x = 0; x < w; ++x) all &= row[x];
    if (all < 0xff000000u) return std::nullopt;
  }
  png::RgbaRows rows;
  rows.width = w;
  rows.height = h;
  rows.mayHaveAlpha = false;
  rows.row = [data, stride, w](int y, void* out) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    auto* o = static_cast<std::uint8_t*>(out);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = in[x];
      o[4 * x] = std::uint8_t(p >> 16);
      o[4 * x + 1] = std::uint8_t(p >> 8);
      o[4 * x + 2] = std::uint8_t(p);
      o[4 * x + 3] = 255;
    }
  };
  try {
    return png::encodePng(rows, png::defaultEffort(png::contentOf(rows)));
  } catch (const std::exception&) {
    return std::nullopt;  // the surface encoder tries once more, and reports
  }
}

}  // namespace

std::optional<std::string_view> pageImageMediaType(std::string_view format) {
  for (const auto& f : image::pdfImageFormats())
    if (f.value == format) return image::outputMediaType(format);
  return std::nullopt;
}

std::vector<std::uint8_t> encodePageImage(const raster::Surface& surface, std::string_view format,
                                          std::vector<LogLine>& lines) {
  const std::array<std::string_view, 2> attempts{pageImageMediaType(format).value_or("image/png"),
                                                 "image/png"};
  const std::string prefix = "[PDF Converter] ";
  for (std::string_view type : attempts) {
    try {
      // PNG too goes through the surface encoder: its settings for flat content (text
      // pages) and for photos were measured in bench/image/png_settings.md.
      if (type == "image/png") {
        if (auto png = opaquePagePng(surface); png && !png->empty()) {
          lines.push_back({LogLevel::Info, prefix + "Canvas converted to image/png"});
          return std::move(*png);
        }
      }
      auto encoded = raster::encodeSurface(surface, type, kPageImageQuality);
      if (encoded && !encoded->bytes.empty()) {
        lines.push_back({LogLevel::Info, prefix + "Canvas converted to " + std::string(type)});
        return std::move(encoded->bytes);
      }
      lines.push_back({LogLevel::Warn, prefix + "Canvas.toBlob returned null for " +
                                           std::string(type) + ", trying next format..."});
    } catch (const std::exception& e) {
      lines.push_back({LogLevel::Error,
                       prefix + "Canvas.toBlob error for " + std::string(type) + ": " + e.what()});
    }
  }
  throw std::runtime_error("Failed to convert canvas to blob. Unsupported format: " +
                           std::string(format));
}

}  // namespace tarnwick::pdf
