#include <exception>

#include "core/png/png_encoder.h"
#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {

std::optional<Bytes> encodePng(const Surface& surface) {
  cairo_surface_t* s = surface.cairoSurface();
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(s));
  const int w = surface.width();
  png::RgbaRows rows;
  rows.width = w;
  rows.height = surface.height();
  // A plain scan of the alpha bytes spares the layout scan a full pass of unpremultiplying.
  rows.mayHaveAlpha = !isOpaque(surface);
  rows.row = [data, stride, w](int y, void* out) {
    unpremultiplyRow(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride), w,
                     true, static_cast<std::uint8_t*>(out));
  };
  try {
    return png::encodePng(rows, png::defaultEffort(png::contentOf(rows)));
  } catch (const std::exception&) {
    return std::nullopt;  // out of memory: the caller reports that no data came
  }
}

}  // namespace tarnwick::raster::detail
