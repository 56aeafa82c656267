// GIF writer of the drawing surface: median-cut palette of up to 256 colours (one kept for
// transparency when the surface has any), Floyd-Steinberg dithering, LZW coding.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {
namespace {

constexpr int kBins = 32 * 32 * 32;  // 5 bits a component
// Keeps the top five bits of each component, red highest: (255, 153, 51) gives 31, 19 and 6, and
// so bin 32358.
inline int binOf(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// The sums hold full 8-bit components, so a palette colour is the mean of its pixels, not the
// centre of a bin.
struct Bin {
  std::uint64_t count = 0, r = 0, g = 0, b = 0;
};

struct Box {
  std::vector<int> bins;  // indices into the histogram
  std::uint64_t count = 0;
};

// Reads one 5-bit component back out of a bin number; axis 0 is red, 1 green, 2 blue. Axis 1 of
// bin 32358 gives 19.
int component(int bin, int axis) { return (bin >> (10 - 5 * axis)) & 31; }

// Splits boxes at the weighted median of their widest axis until there are `colours`.
std::vector<std::array<std::uint8_t, 3>> medianCut(const std::vector<Bin>& histogram, int colours) {
  // Only bins that hold pixels enter a box, so the averages below never divide by zero.
  Box all;
  for (int i = 0; i < kBins; ++i) {
    if (histogram[i].count) {
      all.bins.push_back(i);
      all.count += histogram[i].count;
    }
  }
  std::vector<Box> boxes;
  if (!all.bins.empty()) boxes.push_back(std::move(all));
  while (int(boxes.size()) < colours) {
    // The box with the most pixels times its widest extent.
    int best = -1, bestAxis = 0;
    std::uint64_t bestScore = 0;
    for (int i = 0; i < int(boxes.size()); ++i) {
      // A box of one bin cannot be split. Distinct bins differ on some axis, so best stays -1 only
      // when every box is down to one bin; the palette is then smaller than asked.
      if (boxes[i].bins.size() < 2) continue;
      for (int axis = 0; axis < 3; ++axis) {
        int lo = 31, hi = 0;
        for (int bin : boxes[i].bins) {
          lo = std::min(lo, component(bin, axis));
          hi = std::max(hi, component(bin, axis));
        }
        const std::uint64_t score = std::uint64_t(hi - lo) * boxes[i].count;
        if (hi > lo && score >= bestScore) {
          bestScore = score;
          best = i;
          bestAxis = axis;
        }
      }
    }
    if (best < 0) break;
    Box& box = boxes[best];
    std::sort(box.bins.begin(), box.bins.end(),
              [&](int a, int b) { return component(a, bestAxis) < component(b, bestAxis); });
    std::uint64_t half = 0;
    std::size_t cut = 0;
    // Moves whole bins below the cut while they fit in half the pixels. The loop stops before the
    // last bin and cut is raised to at least 1, so neither side is empty: counts 10, 1, 1 stop at
    // once and are cut after the first bin.
    while (cut + 1 < box.bins.size() && half + histogram[box.bins[cut]].count <= box.count / 2) {
      half += histogram[box.bins[cut++]].count;
    }
    cut = std::max<std::size_t>(cut, 1);
    Box upper;
    upper.bins.assign(box.bins.begin() + std::ptrdiff_t(cut), box.bins.end());
    box.bins.resize(cut);
    box.count = 0;
    for (int bin : box.bins) box.count += histogram[bin].count;
    for (int bin : upper.bins) upper.count += histogram[bin].count;
    // box refers into boxes and may dangle once push_back reallocates, so this must stay the last
    // step.
    boxes.push_back(std::move(upper));
  }
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (const Box& box : boxes) {
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    for (int bin : box.bins) {
      r += histogram[bin].r;
      g += histogram[bin].g;
      b += histogram[bin].b;
      n += histogram[bin].count;
    }
    palette.push_back({std::uint8_t(r / n), std::uint8_t(g / n), std::uint8_t(b / n)});
  }
  // Reached when no pixel was opaque enough to be counted; the nearest-colour search needs at
  // least one entry.
  if (palette.empty()) palette.push_back({0, 0, 0});
  return palette;
}

// GIF's variable-width LZW, packed into sub-blocks of at most 255 bytes.
class LzwWriter {
 public:
  // The table is set up here, not in write, and write leaves the code width and table as they
  // ended, so each image needs its own writer.
  explicit LzwWriter(Bytes& out) : out_(out) { clearTable(); }

  void write(const std::vector<std::uint8_t>& indices) {
    output(kClear);
    if (indices.empty()) {
      output(kEnd);
      flush();
      return;
    }
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const int c = indices[i];
      // A string is a known prefix code plus one more index: c sits above the 12-bit code. A hit
      // extends the string; a miss sends the prefix out, records the longer string under the next
      // free code and starts again from c.
      const std::int32_t key = c << 12 | prefix;
      // Probing always ends, because the 8192 slots hold at most 3838 strings (codes 258 to 4095).
      std::size_t slot = hash(key);
      while (keys_[slot] != -1 && keys_[slot] != key) slot = (slot + 1) & (kTable - 1);
      if (keys_[slot] == key) {
        prefix = codes_[slot];
        continue;
      }
      output(prefix);
      prefix = c;
      if (next_ < kMaxCode) {
        keys_[slot] = key;
        codes_[slot] = std::int16_t(next_++);
      } else {
        // All 12-bit codes are taken, so coding starts over. The table is reset first, but
        // clearing_ makes output send the clear code at the old width and only then return to 9
        // bits.
        clearTable();
        clearing_ = true;
        output(kClear);
      }
    }
    output(prefix);
    output(kEnd);
    flush();
  }

 private:
  static constexpr int kClear = 256, kEnd = 257, kMaxCode = 4096, kTable = 8192;

  static std::size_t hash(std::int32_t key) {
    // The shift leaves the top 13 bits of the product, a slot number from 0 to 8191.
    return (std::uint32_t(key) * 2654435761u >> 19) & (kTable - 1);
  }

  void clearTable() {
    keys_.assign(kTable, -1);
    codes_.assign(kTable, 0);
    next_ = kEnd + 1;
  }

  // Writes a code at the current width, then widens as the decoder will.
  void output(int code) {
    // Codes are packed lowest bit first. Fewer than 8 bits stay behind after each call, so the
    // 64-bit buffer cannot overflow.
    bits_ |= std::uint64_t(code) << bitCount_;
    bitCount_ += width_;
    while (bitCount_ >= 8) {
      put(std::uint8_t(bits_));
      bits_ >>= 8;
      bitCount_ -= 8;
    }
    // The width follows next_ after a code is sent: once 511 is assigned, next_ is 512, the
    // following code still takes 9 bits and the one after it 10. At 12 bits the limit is 4096,
    // which next_ cannot pass, so codes get no wider.
    if (clearing_) {
      width_ = 9;
      maxCode_ = 511;
      clearing_ = false;
    } else if (next_ > maxCode_) {
      ++width_;
      maxCode_ = width_ == 12 ? kMaxCode : (1 << width_) - 1;
    }
  }

  void put(std::uint8_t byte) {
    block_[blockSize_++] = byte;
    if (blockSize_ == 255) emitBlock();
  }

  void emitBlock() {
    out_.push_back(std::uint8_t(blockSize_));
    out_.insert(out_.end(), block_, block_ + blockSize_);
    blockSize_ = 0;
  }

  void flush() {
    if (bitCount_ > 0) put(std::uint8_t(bits_));
    bits_ = 0;
    bitCount_ = 0;
    if (blockSize_ > 0) emitBlock();
    out_.push_back(0);  // block terminator
  }

  Bytes& out_;
  std::vector<std::int32_t> keys_;
  std::vector<std::int16_t> codes_;
  int next_ = kEnd + 1;
  int width_ = 9;
  int maxCode_ = 511;
  bool clearing_ = false;
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  std::uint8_t block_[255];
  int blockSize_ = 0;
};

void put16(Bytes& out, int v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

}  // namespace

std::optional<Bytes> encodeGif(const Surface& surface) {
  const int w = surface.width();
  const int h = surface.height();
  // The header stores both sides as 16-bit numbers.
  if (w > 65535 || h > 65535) return std::nullopt;
  const Bytes rgba = straightRgba(surface);
  const std::size_t n = std::size_t(w) * h;

  std::vector<Bin> histogram(kBins);
  bool transparent = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    // A GIF pixel is either clear or solid: alpha below 128 becomes transparent, and other pixels
    // lose their alpha.
    if (p[3] < 128) {
      transparent = true;
      continue;
    }
    Bin& bin = histogram[binOf(p[0], p[1], p[2])];
    ++bin.count;
    bin.r += p[0];
    bin.g += p[1];
    bin.b += p[2];
  }
  const auto palette = medianCut(histogram, transparent ? 255 : 256);
  // The index after the last colour. The palette was limited to 255 entries for this case, so the
  // index still fits a byte.
  const int transparentIndex = transparent ? int(palette.size()) : -1;

  // The nearest palette entry of every 5-bit bin.
  std::vector<std::uint8_t> nearest(kBins);
  for (int bin = 0; bin < kBins; ++bin) {
    // The | 4 takes the middle of the bin's eight values: component 19 stands for 156.
    const int r = component(bin, 0) << 3 | 4, g = component(bin, 1) << 3 | 4,
              b = component(bin, 2) << 3 | 4;
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < int(palette.size()); ++i) {
      const int dr = r - palette[i][0], dg = g - palette[i][1], db = b - palette[i][2];
      const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    nearest[bin] = std::uint8_t(best);
  }

  // Floyd-Steinberg: errors carried to the right and to the next row.
  std::vector<std::uint8_t> indices(n);
  // Two rows of errors with a spare column on each side, so the neighbours of x need no bounds
  // checks. The rows swap roles by the parity of y, and the one about to receive errors is cleared
  // first.
  std::vector<int> errors(std::size_t(w + 2) * 3 * 2, 0);
  for (int y = 0; y < h; ++y) {
    int* current = &errors[std::size_t(y & 1) * (w + 2) * 3];
    int* below = &errors[std::size_t((y + 1) & 1) * (w + 2) * 3];
    std::fill(below, below + (w + 2) * 3, 0);
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      const std::uint8_t* p = &rgba[i * 4];
      if (p[3] < 128) {
        indices[i] = std::uint8_t(transparentIndex);
        continue;
      }
      int c[3];
      // Errors are kept in sixteenths and divided here: an error of 8 passes 56 to the right
      // neighbour, which reads it as 3.
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(p[k] + current[(x + 1) * 3 + k] / 16, 0, 255);
      const int index = nearest[binOf(c[0], c[1], c[2])];
      indices[i] = std::uint8_t(index);
      for (int k = 0; k < 3; ++k) {
        // Measured from the clamped colour, so overshoot past 0 or 255 is not carried further.
        const int e = c[k] - palette[index][k];
        current[(x + 2) * 3 + k] += e * 7;
        below[x * 3 + k] += e * 3;
        below[(x + 1) * 3 + k] += e * 5;
        below[(x + 2) * 3 + k] += e;
      }
    }
  }

  Bytes out;
  out.reserve(n / 2 + 1024);
  const char header[] = "GIF89a";
  out.insert(out.end(), header, header + 6);
  put16(out, w);
  put16(out, h);
  out.push_back(0xF7);  // global table of 256 entries, 8-bit colour resolution
  out.push_back(0);     // background index
  out.push_back(0);     // no aspect ratio
  // Always padded to 256 entries, as the size in the 0xF7 flags promises to the reader.
  for (int i = 0; i < 256; ++i) {
    if (i < int(palette.size())) {
      out.insert(out.end(), palette[i].begin(), palette[i].end());
    } else {
      out.insert(out.end(), 3, 0);
    }
  }
  // The graphic control block has to come before the image it applies to; its 0x01 flag switches
  // the transparent index on.
  if (transparent) {
    const std::uint8_t control[] = {0x21, 0xF9, 4, 0x01, 0, 0, std::uint8_t(transparentIndex), 0};
    out.insert(out.end(), std::begin(control), std::end(control));
  }
  out.push_back(0x2C);
  put16(out, 0);
  put16(out, 0);
  put16(out, w);
  put16(out, h);
  out.push_back(0);  // no local table, not interlaced
  out.push_back(8);  // LZW minimum code size
  LzwWriter(out).write(indices);
  out.push_back(0x3B);
  return out;
}

}  // namespace tarnwick::raster::detail
