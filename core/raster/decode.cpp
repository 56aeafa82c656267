/*
 * Turns image files into cairo surfaces. The recognised kind picks the route: SVG is drawn
 * directly, JPEG and the engine kind try a fast decoder first, and whatever that declines goes to
 * the image engine, whose pixels are copied into a surface. Failures on these routes leave as
 * DecodeError.
 */
#include "core/raster/decode.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/image/decode_pixels.h"
#include "core/image/input_kind.h"
#include "core/image/svg_render.h"
#include "core/image/user_text.h"
#include "core/raster/argb_pixel.h"
#include "core/raster/jpeg_decoder.h"
#include "core/raster/png_decoder.h"

namespace tarnwick::raster {
namespace {

// The user sees the sentence about the file; the engine's details in parentheses (its own
// words, temporary paths) go to the log only.
[[noreturn]] void fail(const std::exception& e) {
  throw DecodeError("Failed to load image: " + image::userSentence(e.what()));
}

}  // namespace

// The surface is made inside the try block, so a size it refuses is also reported as a
// DecodeError.
Surface surfaceFromPixels(const image::DecodedPixels& pixels) {
  try {
    Surface surface(pixels.width, pixels.height);
    cairo_surface_t* s = surface.cairoSurface();
    // Cairo requires a flush before its pixel memory is touched directly and mark_dirty
    // afterwards; otherwise it may work with stale contents.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const std::uint8_t* in = pixels.bgra.data();
    for (int y = 0; y < pixels.height; ++y) {
      // Rows are found by the stride, which cairo chooses and which may exceed width * 4; the
      // input rows are packed.
      auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
      for (int x = 0; x < pixels.width; ++x, in += 4) {
        row[x] = pixels.premultiplied ? std::uint32_t(in[3]) << 24 | std::uint32_t(in[2]) << 16 |
                                            std::uint32_t(in[1]) << 8 | in[0]
                                      : detail::argbPixel(in[2], in[1], in[0], in[3]);
      }
    }
    cairo_surface_mark_dirty(s);
    return surface;
  } catch (const std::exception& e) {
    fail(e);
  }
}

namespace {

// Drawn straight onto the surface, whose size check refuses it before anything is drawn: no
// render buffer beside the surface.
Surface drawSvg(std::span<const std::uint8_t> bytes) {
  try {
    const image::detail::SvgDocument document(bytes);
    Surface surface(document.size().width, document.size().height);
    cairo_surface_t* s = surface.cairoSurface();
    cairo_surface_flush(s);
    document.drawInto(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s)),
                      surface.width(), surface.height(), cairo_image_surface_get_stride(s));
    cairo_surface_mark_dirty(s);
    return surface;
  } catch (const std::exception& e) {
    fail(e);
  }
}

}  // namespace

Surface decodeImage(std::span<const std::uint8_t> bytes) {
  const image::InputKind kind = image::recogniseInput(bytes);
  if (kind == image::InputKind::Svg) return drawSvg(bytes);
  try {
    if (kind == image::InputKind::Jpeg) {
      // An empty result means the decoder declines the file, which then goes on to the engine
      // below; an exception ends the decode.
      if (auto fast = detail::decodeJpegFast(bytes)) return std::move(*fast);
    }
    if (kind == image::InputKind::Engine) {
      if (auto fast = detail::decodePngFast(bytes)) return std::move(*fast);
    }
  } catch (const std::exception& e) {
    fail(e);
  }
  try {
    return surfaceFromPixels(image::decodePixels(bytes, kind));
  } catch (const DecodeError&) {
    // Passed on unchanged, since fail() would put the "Failed to load image" prefix on it a second
    // time.
    throw;
  } catch (const std::exception& e) {
    fail(e);
  }
}

Surface decodeImageCovering(std::span<const std::uint8_t> bytes, int width, int height) {
  std::optional<image::DecodedPixels> reduced;
  try {
    // An error here is dropped on purpose: the full decode that follows either succeeds or reports
    // the cause.
    reduced = image::decodePixelsCovering(bytes, width, height);
  } catch (const std::exception&) {
  }
  return reduced ? surfaceFromPixels(*reduced) : decodeImage(bytes);
}

}  // namespace tarnwick::raster
