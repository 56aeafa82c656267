/*
 * Turns encoded bytes into BGRA pixels for drawing, and raw RGBA pixels back into encoded files.
 * SVG input is rendered and unpacked here, while other kinds go to decodeEnginePixels.
 * decodePixelsCovering is an optional shortcut: it tries a reduced read and turns an ImageError
 * into nullopt.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/image/decode_pixels.h"
#include "core/image/engine.h"
#include "core/image/engine_failure.h"
#include "core/image/engine_pixels.h"
#include "core/image/magick_io.h"
#include "core/image/read_shrunk.h"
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
      // Shifting takes the low byte first, which gives B, G, R, A whatever the machine's byte
      // order: 0xFF102030 becomes 30 20 10 FF.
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

std::optional<DecodedPixels> decodePixelsCovering(ImageBytes input, int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  const auto cover = [&](std::size_t w, std::size_t h) {
    // The larger ratio makes both sides cover: 4000 x 3000 for 800 x 800 takes 0.267, not 0.2, and
    // gives 1067 x 800.
    const double scale = std::max(double(width) / double(w), double(height) / double(h));
    const auto side = [&](std::size_t own, int least) {
      // Taking off 1e-6 keeps a rounding error just above a whole number from adding a pixel; the
      // max with `least` guarantees the requested side all the same.
      return std::max(std::size_t(least), std::size_t(std::ceil(double(own) * scale - 1e-6)));
    };
    return std::optional(detail::PixelSize{side(w, width), side(h, height)});
  };
  try {
    if (auto image = detail::readShrunkUpright(input, cover)) return detail::enginePixelsOf(*image);
  } catch (const ImageError&) {
  }
  return std::nullopt;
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
