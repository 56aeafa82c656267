#include "core/image/decoded_cost.h"

#include <algorithm>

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

}  // namespace

std::uint64_t decodedCost(ImageBytes input) {
  std::uint64_t pixels = 0;
  if (recogniseInput(input) == InputKind::Svg) {
    pixels = kSvgPixels;
  } else {
    if (const auto size = detail::embeddedImageSize(input))
      pixels = std::uint64_t(size->width) * std::uint64_t(size->height);
    // Every frame of an animation or page of a TIFF, which a multi-frame output keeps.
    pixels = std::max(pixels, frameLayout(input).pixels);
    if (pixels == 0) pixels = std::uint64_t(input.size()) * kPixelsPerFileByte;
  }
  return pixels * kBytesPerPixel + input.size();
}

}  // namespace tarnwick::image
