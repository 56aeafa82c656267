/*
 * Finds a PNG colour type, bit depth and palette that hold an image's pixels without loss, then
 * writes its rows in that form. chooseLayout scans bands of rows in parallel, merges their
 * findings and colours, and derives the layout from them. ScanlineMaker takes that layout and
 * turns one row per call into packed bytes. It relies on what the scan established, reducing
 * 16-bit samples to their high byte and grey levels to their top bits, so the two halves must
 * agree.
 */
#include "core/png/png_layout.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "core/png/thread_budget.h"

namespace tarnwick::png::detail {
namespace {

// Packs red into the low byte up to alpha in the high byte, taking the high byte of 16-bit
// samples. Without alpha the fourth sample is ignored and 255 stands in. ScanlineMaker::make must
// build its keys the same way, or its palette lookups would miss.
template <typename Sample>
std::uint32_t key8(const Sample* p, bool alpha) {
  constexpr int shift = sizeof(Sample) == 2 ? 8 : 0;
  const std::uint32_t a = alpha ? std::uint32_t(p[3] >> shift) : 255u;
  return std::uint32_t(p[0] >> shift) | std::uint32_t(p[1] >> shift) << 8 |
         std::uint32_t(p[2] >> shift) << 16 | a << 24;
}

struct Findings {
  bool alpha = false;
  bool grey = true;
  bool needs16 = false;
  bool tooManyColours = false;
  bool fits1 = true, fits2 = true, fits4 = true;  // grey levels
};

template <typename Sample>
void scan(const RgbaRows& px, int fromRow, int endRow, Findings& f, ColourTable& colours) {
  constexpr std::uint32_t max = sizeof(Sample) == 2 ? 65535 : 255;
  std::vector<Sample> row(std::size_t(px.width) * 4);
  const bool alphaMatters = px.mayHaveAlpha;
  for (int y = fromRow; y < endRow; ++y) {
    px.row(y, row.data());
    for (int x = 0; x < px.width; ++x) {
      const Sample* p = &row[std::size_t(x) * 4];
      // A pixel like its left neighbour changes nothing: pages and screenshots are mostly runs.
      if (x > 0 && std::equal(p, p + 4, p - 4)) continue;
      const bool opaque = !alphaMatters || p[3] == max;
      f.alpha |= !opaque;
      if (f.grey && (p[0] != p[1] || p[1] != p[2])) f.grey = false;
      if constexpr (sizeof(Sample) == 2) {
        // An 8-bit value v widens to v * 257, so a remainder means the low byte carries detail of
        // its own: 0x1234 is 4660, which leaves 34.
        if (!f.needs16 && (p[0] % 257 || p[1] % 257 || p[2] % 257 || (!opaque && p[3] % 257)))
          f.needs16 = true;
      }
      if (f.grey) {
        const std::uint32_t v = sizeof(Sample) == 2 ? p[0] >> 8 : p[0];
        // Greys of 1, 2 and 4 bits step by 255, 85 and 17, so 170 passes fits2 and fits4 but not
        // fits1. The flags count only if the whole image turns out grey and opaque.
        f.fits1 &= v == 0 || v == 255;
        f.fits2 &= v % 85 == 0;
        f.fits4 &= v % 17 == 0;
      }
      if (!f.tooManyColours && colours.find(key8(p, alphaMatters), true) < 0)
        f.tooManyColours = true;
    }
    // Stop once no later pixel can change the layout. The colour table may then be incomplete, but
    // tooManyColours or needs16 has already ruled a palette out.
    const bool settled = !f.grey && (f.tooManyColours || f.needs16) && (f.alpha || !alphaMatters) &&
                         (f.needs16 || !px.sixteenBit);
    if (settled) return;
  }
}

// Bands of rows scanned on several threads, then merged in order: the colours of each band
// that the bands before lack are added in the order they first appear, so the palette is
// the one a single scan from the top finds.
constexpr std::size_t kSamplesPerScanBand = std::size_t(1) << 20;
constexpr int kMostScanBands = 16;

void scanAll(const RgbaRows& px, Findings& f, ColourTable& colours) {
  const std::size_t samples = std::size_t(px.width) * std::size_t(px.height) * 4;
  // 1000 by 1000 pixels are 4,000,000 samples and give 3 bands. The cap by height leaves no band
  // empty, and needs a height of at least 1, which chooseLayout checks.
  const int bands = int(std::clamp<std::size_t>(samples / kSamplesPerScanBand, 1,
                                                std::size_t(std::min(kMostScanBands, px.height))));
  std::vector<Findings> found(static_cast<std::size_t>(bands));
  std::vector<ColourTable> tables(static_cast<std::size_t>(bands));
  std::atomic<int> next{0};
  // Each band is claimed once through next, so its findings and table have a single writer, and
  // the work completes with any number of threads. px.row may be called from several of them at
  // once.
  runOnThreads(bands, [&] {
    for (int b = next++; b < bands; b = next++) {
      // The product is taken in 64 bits because a tall image times b could overflow int. Ten rows
      // in three bands split as 0-3, 3-6 and 6-10, each end exclusive.
      const int from = int(std::int64_t(px.height) * b / bands);
      const int end = int(std::int64_t(px.height) * (b + 1) / bands);
      if (px.sixteenBit)
        scan<std::uint16_t>(px, from, end, found[std::size_t(b)], tables[std::size_t(b)]);
      else
        scan<std::uint8_t>(px, from, end, found[std::size_t(b)], tables[std::size_t(b)]);
    }
  });
  for (int b = 0; b < bands; ++b) {
    const Findings& g = found[std::size_t(b)];
    f.alpha |= g.alpha;
    f.grey &= g.grey;
    f.needs16 |= g.needs16;
    f.fits1 &= g.fits1;
    f.fits2 &= g.fits2;
    f.fits4 &= g.fits4;
    f.tooManyColours |= g.tooManyColours;
    // Later bands still have to contribute their other flags, so this skips only the colours.
    // Bands that each fit the table can still overflow it together.
    if (f.tooManyColours) continue;
    for (std::uint32_t c : tables[std::size_t(b)].colours()) {
      if (colours.find(c, true) < 0) {
        f.tooManyColours = true;
        break;
      }
    }
  }
}

int bitsFor(std::size_t count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 16) return 4;
  return 8;
}

}  // namespace

int ColourTable::find(std::uint32_t key, bool add) {
  // The top 10 bits of the 32-bit product pick one of the 1024 slots, and collisions step onward
  // with wraparound. At most 256 slots fill, so a probe always ends at the key or an empty slot.
  // Emptiness is tested first because unused keys hold 0, which is also a possible colour.
  for (std::size_t i = (key * 2654435761u) >> 22;; i = (i + 1) & (kSlots - 1)) {
    if (slots_[i] < 0) {
      if (!add || count_ == kMaxColours) return -1;
      keys_[i] = key;
      slots_[i] = std::int16_t(count_++);
      return slots_[i];
    }
    if (keys_[i] == key) return slots_[i];
  }
}

std::vector<std::uint32_t> ColourTable::colours() const {
  std::vector<std::uint32_t> out(count_);
  for (std::size_t i = 0; i < kSlots; ++i)
    if (slots_[i] >= 0) out[std::size_t(slots_[i])] = keys_[i];
  return out;
}

int channelsOf(ColourType colour) {
  switch (colour) {
    case ColourType::Grey:
    case ColourType::Palette:
      return 1;
    case ColourType::GreyAlpha:
      return 2;
    case ColourType::Rgb:
      return 3;
    case ColourType::Rgba:
      return 4;
  }
  return 4;
}

std::size_t scanlineBytes(const Layout& layout, int width) {
  // Rounds up to whole bytes: 10 pixels of 1 bit take 2. The filter type byte is not included.
  return (std::size_t(width) * channelsOf(layout.colour) * layout.bitDepth + 7) / 8;
}

int filterStride(const Layout& layout) {
  return std::max(1, channelsOf(layout.colour) * layout.bitDepth / 8);
}

}  // namespace tarnwick::png::detail

namespace tarnwick::png {

// Tries the layouts in order: 16 bits first, since the others would drop low bytes, then opaque
// grey, which needs no palette, then a palette, then full channels. Throws on an empty image or a
// missing row source.
Layout chooseLayout(const RgbaRows& px) {
  using namespace detail;
  if (px.width <= 0 || px.height <= 0 || !px.row) throw std::invalid_argument("empty image");
  Findings f;
  ColourTable colours;
  scanAll(px, f, colours);

  Layout layout;
  if (f.needs16) {
    layout.bitDepth = 16;
    layout.colour = f.grey ? (f.alpha ? ColourType::GreyAlpha : ColourType::Grey)
                           : (f.alpha ? ColourType::Rgba : ColourType::Rgb);
  } else if (f.grey && !f.alpha) {
    layout.colour = ColourType::Grey;
    layout.bitDepth = f.fits1 ? 1 : f.fits2 ? 2 : f.fits4 ? 4 : 8;
  } else if (!f.tooManyColours) {
    layout.colour = ColourType::Palette;
    layout.palette = colours.colours();
    // Translucent entries first keep the tRNS chunk short.
    std::stable_partition(layout.palette.begin(), layout.palette.end(),
                          [](std::uint32_t c) { return (c >> 24) != 255; });
    layout.bitDepth = bitsFor(layout.palette.size());
  } else {
    layout.colour = f.grey ? ColourType::GreyAlpha : f.alpha ? ColourType::Rgba : ColourType::Rgb;
  }
  return layout;
}

}  // namespace tarnwick::png

namespace tarnwick::png::detail {

// Keeps references to pixels and layout, so both must outlive the maker.
ScanlineMaker::ScanlineMaker(const RgbaRows& pixels, const Layout& layout)
    : pixels_(pixels),
      layout_(layout),
      rgba_(std::size_t(pixels.width) * 4 * (pixels.sixteenBit ? 2 : 1)) {
  // Adding the colours in palette order makes each index found equal the entry's position in
  // layout.palette, even after chooseLayout moved translucent entries forward. This needs distinct
  // entries, at most 256.
  for (std::uint32_t c : layout.palette) palette_.find(c, true);
}

namespace {

// PNG stores 16-bit samples high byte first. Advances the caller's pointer.
void put16(std::uint8_t*& out, std::uint16_t v) {
  *out++ = std::uint8_t(v >> 8);
  *out++ = std::uint8_t(v);
}

// Packs values below 8 bits, leftmost pixel in the high bits.
template <typename ValueOf>
void pack(std::uint8_t* out, int width, int bits, ValueOf value) {
  // Three 2-bit values 1, 2, 3 become 01 10 11 00, or 0x6C: positions past the width are filled
  // with zeros.
  const int perByte = 8 / bits;
  for (int x = 0; x < width; x += perByte) {
    std::uint32_t byte = 0;
    for (int k = 0; k < perByte; ++k) byte = byte << bits | (x + k < width ? value(x + k) : 0u);
    *out++ = std::uint8_t(byte);
  }
}

}  // namespace

// out must have room for scanlineBytes of the layout. Each call overwrites rgba_.
void ScanlineMaker::make(int y, std::uint8_t* out) {
  pixels_.row(y, rgba_.data());
  const int w = pixels_.width;
  const bool alpha = pixels_.mayHaveAlpha;
  const int depth = layout_.bitDepth;
  if (pixels_.sixteenBit) {
    const auto* p = reinterpret_cast<const std::uint16_t*>(rgba_.data());
    if (depth == 16) {
      const ColourType c = layout_.colour;
      for (int x = 0; x < w; ++x, p += 4) {
        put16(out, p[0]);
        if (c == ColourType::Rgb || c == ColourType::Rgba) {
          put16(out, p[1]);
          put16(out, p[2]);
        }
        if (c == ColourType::GreyAlpha || c == ColourType::Rgba) put16(out, alpha ? p[3] : 65535);
      }
      return;
    }
    // Every sample is a multiple of 257: its high byte is the 8-bit value.
    auto* bytes = rgba_.data();
    // Narrowing in place works going upward: sample i is read from bytes 2i and 2i + 1 before byte
    // i is written, so no unread sample is overwritten.
    for (std::size_t i = 0; i < std::size_t(w) * 4; ++i) bytes[i] = std::uint8_t(p[i] >> 8);
  }
  const std::uint8_t* p = rgba_.data();
  switch (layout_.colour) {
    case ColourType::Rgb:
      for (int x = 0; x < w; ++x, p += 4) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out += 3;
      }
      return;
    case ColourType::Rgba:
      for (int x = 0; x < w; ++x, p += 4, out += 4) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = alpha ? p[3] : 255;
      }
      return;
    case ColourType::GreyAlpha:
      for (int x = 0; x < w; ++x, p += 4, out += 2) {
        out[0] = p[0];
        out[1] = alpha ? p[3] : 255;
      }
      return;
    case ColourType::Grey:
      if (depth == 8) {
        for (int x = 0; x < w; ++x) out[x] = p[std::size_t(x) * 4];
      } else {
        // The scan admitted only exact levels for this depth, so the top bits are the value: at 2
        // bits, 170 >> 6 is 2.
        pack(out, w, depth,
             [&](int x) { return std::uint32_t(p[std::size_t(x) * 4]) >> (8 - depth); });
      }
      return;
    case ColourType::Palette: {
      auto index = [&](int x) {
        const std::uint8_t* q = p + std::size_t(x) * 4;
        const std::uint32_t key = std::uint32_t(q[0]) | std::uint32_t(q[1]) << 8 |
                                  std::uint32_t(q[2]) << 16 |
                                  std::uint32_t(alpha ? q[3] : 255) << 24;
        // A colour not in the palette gives -1, which becomes index 0.
        return std::uint32_t(std::max(0, palette_.find(key, false)));
      };
      if (depth == 8) {
        for (int x = 0; x < w; ++x) out[x] = std::uint8_t(index(x));
      } else {
        pack(out, w, depth, index);
      }
      return;
    }
  }
}

}  // namespace tarnwick::png::detail
