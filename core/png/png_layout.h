#pragma once
// The PNG colour type, bit depth and palette that hold given pixels losslessly, and their
// scanlines in that layout (internal to core/png).
#include <cstdint>
#include <vector>

#include "core/png/png_encoder.h"

namespace tarnwick::png::detail {

enum class ColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct Layout {
  ColourType colour = ColourType::Rgb;
  int bitDepth = 8;
  std::vector<std::uint32_t> palette;  // r | g << 8 | b << 16 | a << 24
};

Layout chooseLayout(const RgbaRows& pixels);

int channelsOf(ColourType colour);
std::size_t scanlineBytes(const Layout& layout, int width);
// Bytes of one whole pixel for the filters (1 below 8 bits).
int filterStride(const Layout& layout);

// A small open-addressed set of RGBA colours giving each its palette index.
class ColourTable {
 public:
  static constexpr std::size_t kMaxColours = 256;
  ColourTable() : keys_(kSlots), slots_(kSlots, -1) {}
  // Index of the colour, adding it while there is room (with add); -1 when absent.
  int find(std::uint32_t key, bool add);
  std::size_t count() const { return count_; }
  // The colours in index order.
  std::vector<std::uint32_t> colours() const;

 private:
  static constexpr std::size_t kSlots = 1024;  // four times the palette: short probes
  std::vector<std::uint32_t> keys_;
  std::vector<std::int16_t> slots_;
  std::size_t count_ = 0;
};

// Turns RGBA rows into scanlines of a layout. One per thread: it holds a row buffer.
class ScanlineMaker {
 public:
  ScanlineMaker(const RgbaRows& pixels, const Layout& layout);
  void make(int y, std::uint8_t* out);

 private:
  const RgbaRows& pixels_;
  const Layout& layout_;
  std::vector<std::uint8_t> rgba_;
  ColourTable palette_;
};

}  // namespace tarnwick::png::detail
