#include "core/png/sampled_effort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

#include <zlib.h>

#include "core/png/png_layout.h"
#include "core/png/row_filters.h"
#include "core/png/thread_budget.h"

namespace tarnwick::png::detail {
namespace {

struct Candidate {
  Filter filter;
  int level;
  int strategy;
  bool strong;  // taken only when it saves kStrongSaving over the best cheap one
};

// Real photos differ in what pays (bench/image/png_effort.md): the per-row choice with
// run-length matching (first, so it wins ties), the Average filter with string matching, or
// zlib 6 with the Up filter at some four times the time.
constexpr std::array<Candidate, 3> kCandidates{{
    {Filter::Adaptive, 1, Z_RLE, false},
    {Filter::Average, 2, Z_DEFAULT_STRATEGY, false},
    {Filter::Up, 6, Z_FILTERED, true},
}};
// On the sample, zlib 6 saved 1.6 % of TwoWings (3 % of the whole image); saving less, it
// is not worth four times the time.
constexpr double kStrongSaving = 0.01;

// Eight thin slices of rows spread evenly down the image: a photo's regions differ more
// than its neighbouring rows do, and 384 KiB in all take a few milliseconds.
constexpr int kSlices = 8;
constexpr std::size_t kSliceBytes = std::size_t(48) << 10;

struct Slice {
  std::vector<std::uint8_t> above;  // the scanline before the slice, zeros for the first
  std::vector<std::uint8_t> rows;   // the slice's scanlines, unfiltered
};

std::size_t deflatedSize(const std::vector<std::uint8_t>& data, int level, int strategy,
                         std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  out.resize(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();
  return out.size() - z.avail_out;
}

}  // namespace

Effort sampledEffort(const RgbaRows& pixels, const Layout& layout, const Effort& effort) {
  Effort chosen = effort;
  chosen.chooseBySample = false;
  if (!effort.chooseBySample || layout.colour == ColourType::Palette ||
      (layout.colour == ColourType::Grey && layout.bitDepth < 8) || pixels.height < 1)
    return chosen;

  const std::size_t scanline = scanlineBytes(layout, pixels.width);
  const int bpp = filterStride(layout);
  int sliceRows =
      int(std::clamp<std::size_t>(kSliceBytes / (scanline + 1), 1, std::size_t(pixels.height)));
  std::vector<int> starts;
  if (pixels.height <= kSlices * sliceRows) {
    starts.push_back(0);  // a small image is its own sample
    sliceRows = pixels.height;
  } else {
    for (int k = 1; k <= kSlices; ++k)
      starts.push_back(pixels.height * k / (kSlices + 1) - sliceRows / 2);
  }
  std::vector<Slice> slices;
  ScanlineMaker maker(pixels, layout);
  for (int start : starts) {
    const int end = std::min(pixels.height, start + sliceRows);
    Slice s;
    s.above.assign(scanline, 0);
    if (start > 0) maker.make(start - 1, s.above.data());
    s.rows.resize(std::size_t(end - start) * scanline);
    for (int y = start; y < end; ++y) maker.make(y, &s.rows[std::size_t(y - start) * scanline]);
    slices.push_back(std::move(s));
  }

  // One task per candidate and slice, so the sample takes about as long as one slice.
  const std::size_t tasks = kCandidates.size() * slices.size();
  std::vector<std::size_t> taskSizes(tasks);
  std::atomic<std::size_t> next{0};
  runOnThreads(int(tasks), [&] {
    std::vector<std::uint8_t> filtered, out;
    for (std::size_t t = next++; t < tasks; t = next++) {
      const Candidate& c = kCandidates[t / slices.size()];
      const Slice& s = slices[t % slices.size()];
      const std::size_t rows = s.rows.size() / scanline;
      filtered.resize(rows * (scanline + 1));
      const std::uint8_t* prev = s.above.data();
      for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* cur = &s.rows[r * scanline];
        filterRow(c.filter, prev, cur, scanline, bpp, &filtered[r * (scanline + 1)]);
        prev = cur;
      }
      taskSizes[t] = deflatedSize(filtered, c.level, c.strategy, out);
    }
  });
  std::array<std::size_t, kCandidates.size()> sizes{};
  for (std::size_t t = 0; t < tasks; ++t) sizes[t / slices.size()] += taskSizes[t];

  std::size_t best = 0;
  for (std::size_t i = 1; i < kCandidates.size(); ++i)
    if (!kCandidates[i].strong && sizes[i] < sizes[best]) best = i;
  const double cheapest = double(sizes[best]);
  for (std::size_t i = 1; i < kCandidates.size(); ++i)
    if (kCandidates[i].strong && double(sizes[i]) <= cheapest * (1 - kStrongSaving) &&
        sizes[i] < sizes[best])
      best = i;
  const Candidate& c = kCandidates[best];
  chosen.filter = chosen.greyFilter = c.filter;
  chosen.zlibLevel = c.level;
  chosen.zlibStrategy = c.strategy;
  return chosen;
}

}  // namespace tarnwick::png::detail
