#pragma once
// A reader for plain PNG files, the usual output of cameras, screenshots and editors:
// non-interlaced 8-bit RGB, RGBA and grey with alpha, grey and palette of 1 to 8 bits (with
// palette transparency), inflated by libdeflate (several times zlib's speed) and unfiltered
// here. Any other file, or anything out of the ordinary in this one (a bad checksum, an
// unknown critical chunk, a colour key, a palette index past the palette, an orientation,
// data of the wrong length), is refused, for a decoder that knows every case.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick::png {

class PlainPng {
 public:
  // The image, unfiltered, or nullopt for a file this reader leaves to others. Refuses
  // sides beyond maxSide and more than maxArea pixels.
  static std::optional<PlainPng> read(std::span<const std::uint8_t> bytes, std::int64_t maxSide,
                                      std::int64_t maxArea);

  int width() const { return width_; }
  int height() const { return height_; }
  // Alpha samples in the file (a palette with transparency, grey or colour with alpha).
  bool hasAlpha() const { return hasAlpha_; }

  // Row y as width x 4 RGBA bytes. Safe from several threads at once.
  void row(int y, std::uint8_t* rgba) const;

 private:
  PlainPng() = default;
  int width_ = 0, height_ = 0;
  int depth_ = 8;
  std::size_t channels_ = 0;
  bool hasAlpha_ = false;
  std::size_t rowBytes_ = 0;
  std::vector<std::array<std::uint8_t, 4>> lookup_;  // grey levels or palette entries, RGBA
  std::unique_ptr<std::uint8_t[]> raw_;  // the unfiltered scanlines, each after its filter byte
};

}  // namespace tarnwick::png
