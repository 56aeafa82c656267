// Times core/png's writer on raw RGB rows for a set of efforts and thread counts, and
// libdeflate (single-threaded: it cannot end a block without ending the stream, so bands
// cannot be joined) on the same filtered rows. See png_effort.md.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "core/png/png_encoder.h"
#include "core/png/png_layout.h"
#include "core/png/row_filters.h"

using namespace tarnwick::png;

namespace {

// Runs f three times and returns the fastest run in seconds, since the fastest is the one least
// disturbed by other load. f must give the same outcome when repeated, because whatever it stores
// is overwritten by the next run.
double seconds(auto&& f) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: png_effort W H FILE.rgb\n");
    return 2;
  }
  const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  const std::vector<std::uint8_t> rgb((std::istreambuf_iterator<char>(in)), {});
  RgbaRows rows;
  rows.width = w;
  rows.height = h;
  rows.mayHaveAlpha = false;
  // Expands row y from three bytes a pixel to four. With w = 100, row 2 starts at byte 2 * 100 * 3
  // = 600; the cast to size_t comes first so that the product is not computed in int. Alpha is
  // written as 255 throughout, which agrees with mayHaveAlpha = false.
  rows.row = [&](int y, void* out) {
    auto* o = static_cast<std::uint8_t*>(out);
    const std::uint8_t* s = &rgb[std::size_t(y) * w * 3];
    for (int x = 0; x < w; ++x, o += 4, s += 3) o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = 255;
  };
  struct Named {
    const char* name;
    Effort e;
  };
  auto effort = [](int level, int strategy, Filter f) {
    Effort e;
    e.zlibLevel = level;
    e.zlibStrategy = strategy;
    // Both filter fields get f, so neither keeps its default and the label names the one filter in
    // use.
    e.filter = e.greyFilter = f;
    return e;
  };
  // The labels are plain text, including the levels in parentheses for the two quality rows. They
  // have to be edited by hand when effortForQuality changes.
  const Named efforts[] = {
      {"default (content)", defaultEffort(contentOf(rows))},
      {"L1 RLE adaptive", effort(1, Z_RLE, Filter::Adaptive)},
      {"L1 default adaptive", effort(1, Z_DEFAULT_STRATEGY, Filter::Adaptive)},
      {"L2 default adaptive", effort(2, Z_DEFAULT_STRATEGY, Filter::Adaptive)},
      {"L3 filtered adaptive", effort(3, Z_FILTERED, Filter::Adaptive)},
      {"L4 filtered adaptive", effort(4, Z_FILTERED, Filter::Adaptive)},
      {"L6 filtered adaptive", effort(6, Z_FILTERED, Filter::Adaptive)},
      {"L2 default none", effort(2, Z_DEFAULT_STRATEGY, Filter::None)},
      {"L4 default none", effort(4, Z_DEFAULT_STRATEGY, Filter::None)},
      {"L6 default none", effort(6, Z_DEFAULT_STRATEGY, Filter::None)},
      {"L9 default none", effort(9, Z_DEFAULT_STRATEGY, Filter::None)},
      {"L9 default adaptive", effort(9, Z_DEFAULT_STRATEGY, Filter::Adaptive)},
      {"L1 RLE average", effort(1, Z_RLE, Filter::Average)},
      {"quality 75 (L7 adaptive)", effortForQuality(75, contentOf(rows))},
      {"quality 90 (L9 none)", effortForQuality(90, contentOf(rows))},
  };
  std::printf("%-28s %10s %10s\n", "effort", "ms", "KB");
  for (const Named& n : efforts) {
    std::size_t size = 0;
    const double t = seconds([&] { size = encodePng(rows, n.e).size(); });
    // The size is a whole-number division: 1535 bytes print as 1.
    std::printf("%-28s %10.1f %10zu\n", n.name, t * 1000, size / 1024);
  }
  // libdeflate on the whole adaptively filtered image, one thread.
  const std::size_t n = std::size_t(w) * 3;
  // A filtered row takes n + 1 bytes, because PNG puts a filter type byte before the data. With w
  // = 100, n is 300 and row 2 starts at 602.
  std::vector<std::uint8_t> filtered(std::size_t(h) * (n + 1)), prev(n), cur(n);
  std::vector<std::uint8_t> rgba(std::size_t(w) * 4);
  const double filterTime = seconds([&] {
    // PNG treats the row above the first as zeros. The clearing belongs inside the timed function
    // because the previous run leaves its last row in prev.
    std::fill(prev.begin(), prev.end(), 0);
    for (int y = 0; y < h; ++y) {
      std::copy(&rgb[std::size_t(y) * n], &rgb[std::size_t(y) * n] + n, cur.begin());
      detail::filterRow(Filter::Adaptive, prev.data(), cur.data(), n, 3, &filtered[y * (n + 1)]);
      // The filters need the unfiltered row above, so the raw row becomes prev by a swap instead
      // of a copy. The old prev is overwritten at the next row.
      std::swap(prev, cur);
    }
  });
  std::printf("%-28s %10.1f\n", "adaptive filtering alone", filterTime * 1000);
  // Leaves room for data that does not shrink: 8000 filtered bytes give 8000 + 1000 + 1024 =
  // 10024. libdeflate returns 0 when the result does not fit.
  std::vector<std::uint8_t> out(filtered.size() + filtered.size() / 8 + 1024);
  for (int level : {1, 2, 4, 6}) {
    // Allocated outside the timed function and reused by its three runs, so the time covers
    // compression alone.
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::size_t size = 0;
    const double t = seconds([&] {
      size = libdeflate_zlib_compress(c, filtered.data(), filtered.size(), out.data(), out.size());
    });
    libdeflate_free_compressor(c);
    std::printf("libdeflate L%d (1 thread)      %10.1f %10zu  (+ filtering)\n", level,
                (t + filterTime) * 1000, size / 1024);
  }
  return 0;
}
