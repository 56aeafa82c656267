#pragma once
// A PNG writer for every PNG the program produces: per-row filter choice and row bands
// deflated on several threads, joined into one zlib stream.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::png {

// RGBA pixels handed over a row at a time: `row(y, out)` writes width x 4 samples of row y
// (bytes, or host-order 16-bit values when sixteenBit). It is called from several threads
// at once, for rows in any order, and more than once for some rows.
struct RgbaRows {
  int width = 0;
  int height = 0;
  bool sixteenBit = false;
  bool mayHaveAlpha = true;  // false: alpha samples are ignored and the output is opaque
  std::function<void(int y, void* out)> row;
};

enum class Filter { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

// How hard to compress: a zlib level and strategy, and the row filter for colour images,
// palette images and grey images (below 8 bits, grey counts as a palette).
struct Effort {
  int zlibLevel = 2;
  int zlibStrategy = 0;  // Z_DEFAULT_STRATEGY
  Filter filter = Filter::Adaptive;
  Filter paletteFilter = Filter::None;
  Filter greyFilter = Filter::Adaptive;
  // Level, strategy and the colour and grey filters are instead chosen by compressing a
  // sample of the rows with a few candidates (photos: what pays differs between them).
  bool chooseBySample = false;
};

// What the rows hold, as far as compression cares: photos (few runs; which filter and zlib
// settings pay differs from photo to photo, so they are measured on a sample) or flat
// content such as pages and screenshots (long runs of one colour, which deflate's string
// matching handles best unfiltered). Judged from a sample of the rows.
enum class Content { Photo, Flat };
Content contentOf(const RgbaRows& pixels);

// The engine's quality number for PNG, a size/speed choice: the tens digit is the zlib
// level (0: Huffman coding only), the units digit the filter: 1-4 that filter for every
// row, 9 none with run-length matching, the others the writer's best choice for the content
// (for photos, the level, strategy and filter that a sample of the rows compresses best
// with; none for flat content), except 8: per row with run-length matching. 5 gives grey and
// palette images no filter and below 50 none at all. A fixed filter on a photo takes
// run-length matching at every level (bench/image/png_effort.md).
Effort effortForQuality(int quality, Content content);

// The writer's own choice when no quality is given (for photos the sampled choice).
Effort defaultEffort(Content content);

struct Chunk {
  std::array<char, 4> type{};
  std::vector<std::uint8_t> data;
};

// Chunks written around the pixels, in order: colour chunks before the palette, the rest
// before or after the image data. `background` (16-bit RGB) is written as bKGD in the
// output's own colour type.
struct Metadata {
  std::vector<Chunk> beforePalette;
  std::vector<Chunk> beforeImage;
  std::vector<Chunk> afterImage;
  std::optional<std::array<std::uint16_t, 3>> background;
};

enum class ColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct Layout {
  ColourType colour = ColourType::Rgb;
  int bitDepth = 8;
  std::vector<std::uint32_t> palette;  // r | g << 8 | b << 16 | a << 24
};

// The smallest lossless layout for the pixels: grey or colour, alpha only where a pixel is
// not opaque, a palette for at most 256 colours (grey below 8 bits where the levels allow),
// 16 bits only where a sample needs them. Throws std::invalid_argument for an empty image.
Layout chooseLayout(const RgbaRows& pixels);

// Writes the pixels in the layout (chooseLayout's when none is given).
std::vector<std::uint8_t> encodePng(const RgbaRows& pixels, const Layout& layout,
                                    const Effort& effort, const Metadata& metadata = {});
std::vector<std::uint8_t> encodePng(const RgbaRows& pixels, const Effort& effort,
                                    const Metadata& metadata = {});

}  // namespace tarnwick::png
