#pragma once
// Scanlines of the pixels in a layout chosen by chooseLayout (internal to core/png).
#include <cstdint>
#include <vector>

#include "core/png/png_encoder.h"

namespace tarnwick::png::detail {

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
