#include "core/image/decoded_cost.h"

#include <algorithm>
#include <string>

#include "core/image/frame_layout.h"
#include "core/image/input_kind.h"
#include "core/image/svg_render.h"

namespace tarnwick::image {
namespace {

// Q16 RGBA read and result, and an encoded output of up to 4 bytes a pixel held with the
// slack of its growing buffer.
constexpr std::uint64_t kBytesPerPixel = 8 * 2 + 4 * 2;
constexpr std::uint64_t kPixelsPerFileByte = 4;  // 3 bytes a pixel at about 1:12
constexpr std::uint64_t kSvgPixels = 4'000'000;  // drawn at its own size, bounded by its guard
constexpr std::uint64_t kSurfaceBytesPerPixel = 4 * 2;

std::uint64_t headerPixels(ImageBytes input) {
  std::uint64_t pixels = 0;
  if (const auto size = detail::embeddedImageSize(input))
    pixels = std::uint64_t(size->width) * std::uint64_t(size->height);
  // Every frame of an animation or page of a TIFF, which a multi-frame output keeps.
  pixels = std::max(pixels, frameLayout(input).pixels);
  if (pixels == 0) pixels = std::uint64_t(input.size()) * kPixelsPerFileByte;
  return pixels;
}

bool startsWith(ImageBytes input, std::size_t at, std::string_view text) {
  return input.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), input.begin() + at,
                    [](char c, std::uint8_t b) { return std::uint8_t(c) == b; });
}

}  // namespace

std::uint64_t decodedCost(ImageBytes input) {
  const std::uint64_t pixels =
      recogniseInput(input) == InputKind::Svg ? kSvgPixels : headerPixels(input);
  return pixels * kBytesPerPixel + input.size();
}

std::uint64_t decodedPixels(ImageBytes input) {
  if (recogniseInput(input) == InputKind::Svg) return std::uint64_t(detail::kMaxEngineSvgPixels);
  return headerPixels(input);
}

std::uint64_t encoderBytesPerPixel(std::string_view format) {
  // Peak over a BMP output of the same 16.7 MP photo, rounded up: the AV1 and HEVC encoders
  // hold the picture in YUV several times over with their analysis buffers; GIF's palette
  // search keeps an index and an error buffer; WebP its ARGB and YUV planes. Uncompressed
  // outputs are held three times at up to 4 bytes a pixel: the writer's rows, the engine's
  // growing output buffer and the copy handed back.
  if (format == "avif") return 16;
  if (format == "bmp" || format == "psd") return 12;
  if (format == "tiff" || format == "tif") return 4;
  if (format == "heic" || format == "heif") return 12;
  if (format == "gif") return 12;
  if (format == "webp") return 4;
  if (format == "png" || format == "ico") return 2;
  return 1;
}

std::string_view keptFormat(ImageBytes input) {
  if (startsWith(input, 0, "GIF8")) return "gif";
  if (startsWith(input, 0, "RIFF") && startsWith(input, 8, "WEBP")) return "webp";
  if (startsWith(input, 4, "ftyp")) {
    if (startsWith(input, 8, "avif") || startsWith(input, 8, "avis")) return "avif";
    return "heic";  // heic, heix, mif1 and the other HEIF brands
  }
  return "";
}

std::uint64_t heldMemoryCost(ImageBytes input, std::string_view format, PixelStore store,
                             std::uint64_t outputPixels) {
  const std::uint64_t pixels = decodedPixels(input);
  if (outputPixels == 0) outputPixels = pixels;
  std::uint64_t cost = outputPixels * encoderBytesPerPixel(format) + input.size();
  if (store == PixelStore::DrawingSurfaces) cost += pixels * kSurfaceBytesPerPixel;
  return cost;
}

}  // namespace tarnwick::image
