#include <string>
#include <vector>

#include "core/image/decode_pixels.h"
#include "core/image/engine.h"
#include "core/image/engine_failure.h"
#include "core/image/engine_pixels.h"
#include "core/image/magick_io.h"
#include "core/image/svg_render.h"

namespace tarnwick::image {

DecodedPixels decodePixels(ImageBytes input) { return decodePixels(input, recogniseInput(input)); }

DecodedPixels decodePixels(ImageBytes input, InputKind kind) {
  if (kind == InputKind::Svg) {
    // cairo's own pixels, as rendered: no round trip through straight alpha.
    detail::SvgPixels svg = detail::renderSvg(input);
    DecodedPixels out;
    out.width = svg.width;
    out.height = svg.height;
    out.premultiplied = true;
    out.bgra.resize(svg.argb.size() * 4);
    for (std::size_t i = 0; i < svg.argb.size(); ++i) {
      const std::uint32_t p = svg.argb[i];
      out.bgra[4 * i] = std::uint8_t(p);
      out.bgra[4 * i + 1] = std::uint8_t(p >> 8);
      out.bgra[4 * i + 2] = std::uint8_t(p >> 16);
      out.bgra[4 * i + 3] = std::uint8_t(p >> 24);
    }
    return out;
  }
  return decodeEnginePixels(input, kind);
}

std::vector<std::uint8_t> encodePixels(const std::uint8_t* rgba, int width, int height, bool opaque,
                                       const char* magickFormat, int quality) {
  ensureEngine();
  Magick::Image image;
  try {
    image.read(std::size_t(width), std::size_t(height), "RGBA", Magick::CharPixel, rgba);
    if (opaque) image.matte(false);
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(detail::stepFailureText(e, "Failed to encode the image"));
  }
  return detail::writeMagick(image, magickFormat, quality);
}

}  // namespace tarnwick::image
