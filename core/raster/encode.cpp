/*
 * Turns a drawn surface into the bytes of the image type a caller asks for, paired with the type
 * that was really written. The requested string is compared exactly, case included, and picks one
 * writer; lossy writers first get their 0..1 quality turned into a whole percentage. Unknown
 * types, and AVIF, HEIC or icon output that fails, end as PNG, while a failed JPEG, WebP, BMP,
 * TIFF or GIF gives nullopt. Callers should therefore read the returned mediaType and not assume
 * the one they asked for.
 */
#include "core/raster/encode.h"

#include <algorithm>
#include <cmath>

#include "core/image/encoded_image.h"
#include "core/image/wrapped_outputs.h"
#include "core/raster/encoders.h"

namespace tarnwick::raster {
namespace {

// Defaults for lossy types when no quality is passed.
constexpr double kDefaultJpegQuality = 0.92;
constexpr double kDefaultWebpQuality = 0.80;
constexpr double kDefaultEngineQuality = 0.80;  // AVIF, HEIC

// A missing, non-finite or out-of-range quality takes the fallback, not the nearest bound: 1.5 for
// JPEG gives 92, not 100. A valid 0 becomes 1, since the result is held to 1..100.
int percent(std::optional<double> quality, double fallback) {
  double q =
      quality && std::isfinite(*quality) && *quality >= 0 && *quality <= 1 ? *quality : fallback;
  return std::clamp(static_cast<int>(std::lround(q * 100)), 1, 100);
}

std::optional<EncodedImage> tagged(std::optional<detail::Bytes> bytes, std::string mediaType) {
  if (!bytes) return std::nullopt;
  return EncodedImage{std::move(*bytes), std::move(mediaType)};
}

}  // namespace

std::optional<EncodedImage> encodeSurface(const Surface& surface, std::string_view mediaType,
                                          std::optional<double> quality) {
  if (!surface.cairoSurface()) return std::nullopt;
  if (mediaType == "image/jpeg" || mediaType == "image/jpg") {
    return tagged(detail::encodeJpeg(surface, percent(quality, kDefaultJpegQuality)), "image/jpeg");
  }
  if (mediaType == "image/webp") {
    return tagged(detail::encodeWebp(surface, percent(quality, kDefaultWebpQuality)), "image/webp");
  }
  if (mediaType == "image/bmp") return tagged(detail::encodeBmp(surface), "image/bmp");
  if (mediaType == "image/tiff" || mediaType == "image/tif") {
    return tagged(detail::encodeTiff(surface), "image/tiff");
  }
  if (mediaType == "image/svg+xml") {
    // The SVG document is built from PNG data, so the picture stays raster and quality has no
    // effect.
    auto png = detail::encodePng(surface);
    if (!png) return std::nullopt;
    return EncodedImage{image::svgDocumentForPng(*png, surface.width(), surface.height()),
                        "image/svg+xml"};
  }
  if (mediaType == "image/x-icon" || mediaType == "image/ico" ||
      mediaType == "image/vnd.microsoft.icon") {
    try {
      const detail::Bytes rgba = detail::straightRgba(surface);
      return EncodedImage{image::encodeIcoPixels(rgba.data(), surface.width(), surface.height()),
                          "image/x-icon"};
    } catch (const image::ImageError&) {
      // falls through to PNG
    }
    return tagged(detail::encodePng(surface), "image/png");
  }
  // The engine's writers; should one fail, the surface still yields PNG data.
  std::optional<detail::Bytes> viaEngine;
  std::string engineType;
  if (mediaType == "image/gif") return tagged(detail::encodeGif(surface), "image/gif");
  if (mediaType == "image/avif") {
    viaEngine = detail::encodeWithEngine(surface, "AVIF", percent(quality, kDefaultEngineQuality));
    engineType = "image/avif";
  } else if (mediaType == "image/heic" || mediaType == "image/heif") {
    viaEngine = detail::encodeWithEngine(surface, "HEIC", percent(quality, kDefaultEngineQuality));
    // Keeps whichever of heic and heif was asked for, unlike the jpg, tif and ico aliases, which
    // are renamed.
    engineType = std::string(mediaType);
  }
  if (viaEngine) return EncodedImage{std::move(*viaEngine), engineType};
  return tagged(detail::encodePng(surface), "image/png");
}

}  // namespace tarnwick::raster
