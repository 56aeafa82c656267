/*
 * Turns pixels or a quality number into compression settings. contentOf samples rows and labels
 * them Flat or Photo; the two other public functions map that label, one of them together with a
 * quality, to an Effort. Nothing is compressed here: where chooseBySample is set, the encoder
 * later replaces part of the result.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "core/png/png_encoder.h"

namespace tarnwick::png {
namespace {

// On every 16th row, 84-98 % of the pixels of pages and screenshots equal their left
// neighbour, at most 35 % of a photo's (bench/image/png_settings.md).
constexpr double kFlatShare = 0.6;
constexpr int kSampleRowStep = 16;

// An image one pixel wide has no neighbour pairs, so total stays 0 and it counts as a photo.
bool looksFlat(const RgbaRows& pixels) {
  const std::size_t sampleBytes = pixels.sixteenBit ? 8 : 4;
  std::vector<std::uint8_t> row(std::size_t(pixels.width) * sampleBytes);
  std::size_t same = 0, total = 0;
  for (int y = 0; y < pixels.height; y += kSampleRowStep) {
    pixels.row(y, row.data());
    for (int x = 1; x < pixels.width; ++x) {
      same += std::memcmp(&row[x * sampleBytes], &row[(x - 1) * sampleBytes], sampleBytes) == 0;
    }
    total += std::size_t(pixels.width - 1);
  }
  return total > 0 && double(same) >= kFlatShare * double(total);
}

}  // namespace

Content contentOf(const RgbaRows& pixels) {
  return looksFlat(pixels) ? Content::Flat : Content::Photo;
}

Effort defaultEffort(Content content) {
  Effort e;
  e.zlibLevel = content == Content::Flat ? 6 : 1;
  e.zlibStrategy = content == Content::Flat ? Z_DEFAULT_STRATEGY : Z_RLE;
  e.filter = e.greyFilter = content == Content::Flat ? Filter::None : Filter::Adaptive;
  e.paletteFilter = Filter::None;
  e.chooseBySample = content == Content::Photo;
  return e;
}

Effort effortForQuality(int quality, Content content) {
  quality = std::clamp(quality, 1, 100);
  const bool flat = content == Content::Flat;
  const int digit = quality % 10;
  Effort e;
  // 100 / 10 is 10, one above zlib's highest level, hence the cap.
  e.zlibLevel = std::min(quality / 10, 9);
  e.zlibStrategy = flat ? Z_DEFAULT_STRATEGY : Z_RLE;
  const Filter best = flat ? Filter::None : Filter::Adaptive;
  e.filter = e.greyFilter = e.paletteFilter = best;
  if (digit >= 1 && digit <= 4) {
    e.filter = e.greyFilter = e.paletteFilter = Filter(digit);
  } else if (digit == 5) {
    // 45 gives None for colour; 75 keeps the content's best filter.
    e.filter = quality < 50 ? Filter::None : best;
    e.greyFilter = e.paletteFilter = Filter::None;
  } else if (digit == 8) {
    e.zlibStrategy = Z_RLE;
    e.filter = e.greyFilter = e.paletteFilter = Filter::Adaptive;
  } else if (digit == 9) {
    e.zlibStrategy = Z_RLE;
    e.filter = e.greyFilter = e.paletteFilter = Filter::None;
  } else {
    // Digits 0, 6 and 7 end up here.
    e.paletteFilter = Filter::None;
    e.chooseBySample = !flat && e.zlibLevel > 0;
  }
  // Comes last because it must override the Z_RLE set above: quality 8 is level 0.
  if (e.zlibLevel == 0) e.zlibStrategy = Z_HUFFMAN_ONLY;
  return e;
}

}  // namespace tarnwick::png
