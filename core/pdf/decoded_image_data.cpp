// Images whose own data a PDF cannot hold (GIF, BMP, WebP, TIFF, HEIC, AVIF, SVG, ICO, PSD,
// camera raw ...) are decoded by the image engine, first frame and upright, and stored
// again: photos as JPEG on white, everything else losslessly with its alpha as a soft mask.
#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "core/image/decode_pixels.h"
#include "core/pdf/pdf_image_data.h"
#include "core/png/png_encoder.h"
#include "core/raster/jpeg_rows.h"

namespace tarnwick::pdf {
namespace {

// High enough that the page shows what the file shows; a 12 MP photo stays near 4 MB.
constexpr int kPhotoJpegQuality = 92;

using Pixels = std::vector<std::uint8_t>;  // B, G, R, A bytes

bool anyTransparent(const Pixels& bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += 4)
    if (bgra[i] != 255) return true;
  return false;
}

bool allGrey(const Pixels& bgra) {
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4)
    if (bgra[i] != bgra[i + 1] || bgra[i + 1] != bgra[i + 2]) return false;
  return true;
}

png::Content contentOf(const image::DecodedPixels& px) {
  png::RgbaRows rows;
  rows.width = px.width;
  rows.height = px.height;
  // Only equal neighbours count, so the byte order does not matter.
  rows.row = [&px](int y, void* out) {
    const std::size_t stride = std::size_t(px.width) * 4;
    std::memcpy(out, px.bgra.data() + std::size_t(y) * stride, stride);
  };
  return png::contentOf(rows);
}

// Every pixel laid on a white page, alpha set opaque: what the page would show through a
// soft mask, for encodings without one.
void flattenOnWhite(Pixels& bgra, bool premultiplied) {
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = bgra[i + c];
      bgra[i + c] = static_cast<std::uint8_t>(
          premultiplied ? std::min(255u, v + 255 - a) : (v * a + 255 * (255 - a) + 127) / 255);
    }
    bgra[i + 3] = 255;
  }
}

// Straight colour for the lossless encoding, where the soft mask carries the alpha.
void unpremultiply(Pixels& bgra) {
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      bgra[i + c] =
          a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (bgra[i + c] * 255 + a / 2) / a));
  }
}

// Pixels nobody sees are made white: one palette entry, runs for deflate, and white where a
// viewer ignores the soft mask.
void clearHiddenColour(Pixels& bgra) {
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4)
    if (bgra[i + 3] == 0) bgra[i] = bgra[i + 1] = bgra[i + 2] = 255;
}

// The alpha plane, one byte a pixel.
Pixels alphaPlane(const Pixels& bgra) {
  Pixels alpha(bgra.size() / 4);
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = bgra[4 * i + 3];
  return alpha;
}

// The pixels as palette indices and an RGB palette when they have at most 256 colours.
// Written over the front of `bgra` (an index is never ahead of its pixel); false, with the
// pixels untouched, for more colours.
bool packAsPalette(Pixels& bgra, Pixels& palette) {
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  const std::size_t pixels = bgra.size() / 4;
  std::uint32_t last = 0;
  bool haveLast = false;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t key;
    std::memcpy(&key, &bgra[4 * i], 4);
    key &= 0x00FFFFFFu;
    if (haveLast && key == last) continue;
    last = key;
    haveLast = true;
    if (index.contains(key)) continue;
    if (index.size() == 256) return false;
    index.emplace(key, static_cast<std::uint8_t>(index.size()));
  }
  palette.resize(index.size() * 3);
  for (const auto& [key, i] : index) {
    palette[i * 3] = static_cast<std::uint8_t>(key >> 16);     // R
    palette[i * 3 + 1] = static_cast<std::uint8_t>(key >> 8);  // G
    palette[i * 3 + 2] = static_cast<std::uint8_t>(key);       // B
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t key;
    std::memcpy(&key, &bgra[4 * i], 4);
    bgra[i] = index.at(key & 0x00FFFFFFu);
  }
  bgra.resize(pixels);
  return true;
}

// R, G, B (or one grey byte) a pixel, written over the front of `bgra`.
int packAsSamples(Pixels& bgra, bool grey) {
  const std::size_t pixels = bgra.size() / 4;
  const int n = grey ? 1 : 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t b = bgra[4 * i], g = bgra[4 * i + 1], r = bgra[4 * i + 2];
    std::uint8_t* out = &bgra[i * n];
    out[0] = r;
    if (!grey) out[1] = g, out[2] = b;
  }
  bgra.resize(pixels * n);
  return n;
}

PdfImageData asJpeg(image::DecodedPixels& px) {
  flattenOnWhite(px.bgra, px.premultiplied);
  const bool grey = allGrey(px.bgra);
  std::optional<std::vector<std::uint8_t>> jpeg;
  if (grey) {
    packAsSamples(px.bgra, true);
    jpeg = raster::compressJpegRows(px.bgra.data(), px.width, px.height, std::size_t(px.width),
                                    raster::JpegInput::Gray, kPhotoJpegQuality, true);
  } else {
    jpeg = raster::compressJpegRows(px.bgra.data(), px.width, px.height, std::size_t(px.width) * 4,
                                    raster::JpegInput::Bgrx, kPhotoJpegQuality, true);
  }
  if (!jpeg) throw std::runtime_error("The image could not be stored in the PDF");
  PdfImageData img;
  img.width = px.width;
  img.height = px.height;
  img.colorSpace = grey ? "/DeviceGray" : "/DeviceRGB";
  img.filter = "/DCTDecode";
  img.data = std::move(*jpeg);
  return img;
}

PdfImageData asFlate(image::DecodedPixels& px) {
  PdfImageData img;
  img.width = px.width;
  img.height = px.height;
  img.filter = "/FlateDecode";
  const auto w = static_cast<std::size_t>(px.width), h = static_cast<std::size_t>(px.height);
  if (anyTransparent(px.bgra)) {
    if (px.premultiplied) unpremultiply(px.bgra);
    const Pixels alpha = alphaPlane(px.bgra);
    clearHiddenColour(px.bgra);
    img.softMask = deflateWithPngPredictor(alpha, w, h);
  }
  if (packAsPalette(px.bgra, img.palette)) {
    img.colorSpace = "/Indexed";
    img.predictorColors = 1;
    img.data = deflateWithPngPredictor(px.bgra, w, h);
    return img;
  }
  const int n = packAsSamples(px.bgra, allGrey(px.bgra));
  img.colorSpace = n == 1 ? "/DeviceGray" : "/DeviceRGB";
  img.predictorColors = n;
  img.data = deflateWithPngPredictor(px.bgra, w * n, h);
  return img;
}

}  // namespace

PdfImageData decodedImageData(std::span<const std::uint8_t> data) {
  // The engine keeps its own limits (pixels, memory, the SVG guards) and words its failures.
  image::DecodedPixels px = image::decodePixels(data);
  if (px.width <= 0 || px.height <= 0 ||
      px.bgra.size() != std::size_t(px.width) * std::size_t(px.height) * 4)
    throw std::runtime_error("The image has no pixels");
  checkImagePixelLimits(px.width, px.height);
  return contentOf(px) == png::Content::Photo ? asJpeg(px) : asFlate(px);
}

}  // namespace tarnwick::pdf
