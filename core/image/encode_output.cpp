/*
 * Turns an engine image, or raw RGBA pixels, into the bytes of a file in a chosen format.
 * encodeOutput looks the value up, refuses one that is known but not writable, builds SVG and ICO
 * here and leaves the rest to writeImage. SVG goes through a PNG held as base64 text inside the
 * document; ICO goes through a list of square copies, one for each side icoSizes returns.
 * encodeIcoPixels reaches the same ICO path from a pixel buffer.
 */
#include <algorithm>
#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/encode_output.h"
#include "core/image/engine.h"
#include "core/image/engine_failure.h"
#include "core/image/formats.h"

namespace tarnwick::image::detail {
namespace {

constexpr int kIcoMaxSide = 256;
constexpr int kIcoSizes[] = {256, 128, 64, 48, 32, 16};

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three before multiplying: 4 bytes give 6 / 3 * 4 = 8 digits.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += kDigits[(n >> 6) & 63];
    out += kDigits[n & 63];
  }
  // One or two bytes remain, and = fills the group to four. The single byte 77 gives 77 >> 2 = 19,
  // T, then its low two bits as 16, Q, so TQ==.
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const std::uint32_t n = bytes[i] << 16 | (left == 2 ? bytes[i + 1] << 8 : 0);
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += left == 2 ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> writeIco(const Magick::Image& image) {
  std::list<Magick::Image> entries;
  try {
    for (int side : icoSizes(image.columns(), image.rows())) {
      Magick::Image entry(image);
      entry.matte(true);
      entry.depth(8);  // icon readers expect 8-bit RGBA entries
      // Fit inside side x side keeping the proportions, then pad to a square.
      Magick::Geometry box(side, side);
      if (entry.columns() != std::size_t(side) || entry.rows() != std::size_t(side)) {
        entry.resize(box);
      }
      entry.backgroundColor(Magick::Color("none"));
      // A 100 x 40 image at side 64 has been scaled to 64 x 26 by now; transparent rows above and
      // below make it 64 x 64.
      entry.extent(box, Magick::Color("none"), Magick::CenterGravity);
      entry.page(Magick::Geometry(0, 0));
      entry.magick("ICO");
      entries.push_back(std::move(entry));
    }
    Magick::Blob blob;
    Magick::writeImages(entries.begin(), entries.end(), &blob, true);
    // The blob owns these bytes and ends with this scope, hence the copy.
    const auto* data = static_cast<const std::uint8_t*>(blob.data());
    return std::vector<std::uint8_t>(data, data + blob.length());
  } catch (const Magick::Warning&) {
    throw ImageError("The image could not be saved as an icon");
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "The image could not be saved as an icon"));
  }
}

}  // namespace tarnwick::image::detail

namespace tarnwick::image {

// The longer side, capped at 256, comes first, then the listed sizes strictly below it, so no side
// repeats and nothing is enlarged: 100 x 40 gives 100, 64, 48, 32, 16.
std::vector<int> icoSizes(std::size_t w, std::size_t h) {
  const int largest = int(std::min<std::size_t>(std::max(w, h), detail::kIcoMaxSide));
  std::vector<int> sizes{largest};
  for (int side : detail::kIcoSizes) {
    if (side < largest) sizes.push_back(side);
  }
  return sizes;
}

std::vector<std::uint8_t> svgDocumentForPng(std::span<const std::uint8_t> png, std::size_t width,
                                            std::size_t height) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"" +
      w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
      "\">\n"
      "  <image x=\"0\" y=\"0\" width=\"" +
      w + "\" height=\"" + h +
      "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
  // Base64 digits include no quote, & or <, so the attribute needs no escaping.
  svg += detail::base64(png);
  svg += "\"/>\n</svg>\n";
  return std::vector<std::uint8_t>(svg.begin(), svg.end());
}

// rgba must hold width * height * 4 bytes, rows packed without gaps, and neither side may be
// negative, as both are cast to an unsigned type. A failed engine start passes through as
// EngineError, not ImageError.
std::vector<std::uint8_t> encodeIcoPixels(const std::uint8_t* rgba, int width, int height) {
  ensureEngine();
  Magick::Image image;
  try {
    image.read(std::size_t(width), std::size_t(height), "RGBA", Magick::CharPixel, rgba);
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(detail::stepFailureText(e, "The image could not be saved as an icon"));
  }
  return detail::writeIco(image);
}

}  // namespace tarnwick::image

namespace tarnwick::image::detail {

EncodedBlob encodeOutput(Magick::Image& image, std::string_view formatValue, int quality) {
  // Unknown values are refused by writeImage, naming the value.
  if (!outputMediaType(formatValue)) return writeImage(image, formatValue, quality);
  if (!isWritableFormat(formatValue)) throw ImageError(std::string(notWritableReason(formatValue)));
  EncodedBlob out;
  // The lookup at the top has already shown that this optional holds a value.
  out.mediaType = std::string(*outputMediaType(formatValue));
  if (formatValue == "svg") {
    const std::vector<std::uint8_t> png = writeMagick(image, "PNG", quality);
    out.bytes = svgDocumentForPng(png, image.columns(), image.rows());
    return out;
  }
  if (formatValue == "ico") {
    out.bytes = writeIco(image);
    return out;
  }
  return writeImage(image, formatValue, quality);
}

}  // namespace tarnwick::image::detail
