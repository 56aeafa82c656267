#include "core/png/band_deflate.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>

#include <zlib.h>

#include "core/png/row_filters.h"
#include "core/png/thread_budget.h"

namespace tarnwick::png::detail {
namespace {

// A band of at most this much raw data keeps sync flushes rare and dictionary priming cheap
// while giving a 12-megapixel photo some 36 bands to share out. A smaller image is cut into
// kFewestBands bands of at least kSmallestBand, so that a screenshot's two megabytes still
// spread over the cores: each band costs some 70 bytes of flush and fresh Huffman tables,
// 1 % of a flat 2 MB image's output at 16 bands (bench/image/png_effort.md). The cut
// depends on the image alone, not on the machine, so an output is the same everywhere.
constexpr std::size_t kLargestBand = std::size_t(1) << 20;
constexpr std::size_t kSmallestBand = std::size_t(64) << 10;
constexpr std::size_t kFewestBands = 16;
constexpr std::size_t kWindow = 32768;

std::size_t bandBytesFor(std::size_t total) {
  return std::clamp(total / kFewestBands, kSmallestBand, kLargestBand);
}

Filter filterFor(const Layout& layout, const Effort& effort) {
  if (layout.colour == ColourType::Palette) return effort.paletteFilter;
  if (layout.colour == ColourType::Grey || layout.colour == ColourType::GreyAlpha)
    return layout.bitDepth < 8 ? effort.paletteFilter : effort.greyFilter;
  return effort.filter;
}

// adler starts at 1, the Adler-32 of no data. filteredBytes leaves out the priming rows, because
// join() needs the length that the checksum covers.
struct Band {
  int firstRow = 0;
  int endRow = 0;
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;
  std::size_t filteredBytes = 0;
};

class BandDeflater {
 public:
  BandDeflater(const RgbaRows& pixels, const Layout& layout, const Effort& effort)
      : pixels_(pixels),
        layout_(layout),
        effort_(effort),
        filter_(filterFor(layout, effort)),
        scanline_(scanlineBytes(layout, pixels.width)),
        bpp_(filterStride(layout)) {
    const std::size_t bandBytes = bandBytesFor(std::size_t(pixels.height) * (scanline_ + 1));
    const int rowsPerBand =
        int(std::clamp<std::size_t>(bandBytes / (scanline_ + 1), 1, std::size_t(pixels.height)));
    for (int y = 0; y < pixels.height; y += rowsPerBand)
      bands_.push_back(Band{y, std::min(pixels.height, y + rowsPerBand), {}, 1, 0});
    // Run-length and Huffman-only matching look back one byte at most: no use for a window.
    const int s = effort.zlibStrategy;
    primed_ = effort.zlibLevel > 0 && s != Z_RLE && s != Z_HUFFMAN_ONLY;
    dictionaryRows_ = primed_ ? int((kWindow + scanline_) / (scanline_ + 1)) : 0;
  }

  std::vector<std::vector<std::uint8_t>> run() {
    runOnThreads(int(bands_.size()), [this] { work(); });
    if (failure_) std::rethrow_exception(failure_);
    return join();
  }

 private:
  // Runs on each thread with its own maker and row buffers. An exception leaving a helper would
  // end the process, so the first is kept for run() and failed_ keeps the others from starting
  // another band.
  void work() {
    try {
      ScanlineMaker maker(pixels_, layout_);
      std::vector<std::uint8_t> prev(scanline_), cur(scanline_), filtered;
      for (std::size_t i = next_++; i < bands_.size() && !failed_; i = next_++)
        deflateBand(bands_[i], i + 1 == bands_.size(), maker, prev, cur, filtered);
    } catch (...) {
      std::lock_guard lock(failureMutex_);
      if (!failure_) failure_ = std::current_exception();
      failed_ = true;
    }
  }

  void deflateBand(Band& band, bool last, ScanlineMaker& maker, std::vector<std::uint8_t>& prev,
                   std::vector<std::uint8_t>& cur, std::vector<std::uint8_t>& filtered) {
    // The rows just before the band are filtered again here, exactly as their own band
    // filters them, to prime the window.
    const int from = std::max(0, band.firstRow - dictionaryRows_);
    filtered.resize(std::size_t(band.endRow - from) * (scanline_ + 1));
    // Filters look at the unfiltered row above, which is all zeros for row 0. The buffer still
    // holds rows of this thread's previous band, so it is cleared or refilled first.
    std::fill(prev.begin(), prev.end(), 0);
    if (from > 0) maker.make(from - 1, prev.data());
    std::uint8_t* out = filtered.data();
    for (int y = from; y < band.endRow; ++y, out += scanline_ + 1) {
      maker.make(y, cur.data());
      filterRow(filter_, prev.data(), cur.data(), scanline_, bpp_, out);
      std::swap(prev, cur);
    }
    const std::size_t dictionary = std::size_t(band.firstRow - from) * (scanline_ + 1);
    const std::uint8_t* data = filtered.data() + dictionary;
    band.filteredBytes = filtered.size() - dictionary;
    band.adler = adler32_z(1, data, band.filteredBytes);

    z_stream z{};
    // Negative window bits mean raw deflate: no band gets a header or checksum of its own, as
    // join() writes one of each for the whole stream.
    if (deflateInit2(&z, effort_.zlibLevel, Z_DEFLATED, -15, 8, effort_.zlibStrategy) != Z_OK)
      throw std::bad_alloc();
    struct End {
      z_stream& z;
      ~End() { deflateEnd(&z); }
    } end{z};
    // The decoder will have just produced these bytes when it reaches the band, so matches into
    // them resolve without the stream naming a dictionary.
    if (dictionary > 0) {
      const std::size_t n = std::min(dictionary, kWindow);
      deflateSetDictionary(&z, data - n, uInt(n));
    }
    band.deflated.resize(deflateBound(&z, uLong(band.filteredBytes)) + 64);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(band.filteredBytes);
    z.next_out = band.deflated.data();
    z.avail_out = uInt(band.deflated.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      const int rc = deflate(&z, flush);
      // With a sync flush, a full output buffer may mean that more is pending, so the band is done
      // only when input is used up and room is left.
      const bool done = last ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0;
      if (done) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::bad_alloc();
      // Growing may move the buffer, so next_out is worked out again from the bytes already
      // written.
      const std::size_t used = band.deflated.size() - z.avail_out;
      band.deflated.resize(band.deflated.size() * 2);
      z.next_out = band.deflated.data() + used;
      z.avail_out = uInt(band.deflated.size() - used);
    }
    band.deflated.resize(band.deflated.size() - z.avail_out);
    band.deflated.shrink_to_fit();
  }

  // The zlib header goes before the first band, the Adler-32 of all the filtered data
  // after the last.
  std::vector<std::vector<std::uint8_t>> join() {
    uLong adler = bands_.front().adler;
    for (std::size_t i = 1; i < bands_.size(); ++i)
      adler = adler32_combine(adler, bands_[i].adler, z_off_t(bands_[i].filteredBytes));
    const int level = effort_.zlibLevel;
    const std::uint8_t levelBits = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    // The header must be a multiple of 31. Level 6 gives 0x7880, which leaves 3, so 28 is added to
    // make 0x789C.
    std::uint16_t header = std::uint16_t(0x78 << 8 | levelBits << 6);
    header = std::uint16_t(header + (31 - header % 31) % 31);
    auto& first = bands_.front().deflated;
    first.insert(first.begin(), {std::uint8_t(header >> 8), std::uint8_t(header)});
    auto& last = bands_.back().deflated;
    for (int shift = 24; shift >= 0; shift -= 8) last.push_back(std::uint8_t(adler >> shift));
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(bands_.size());
    for (Band& b : bands_) out.push_back(std::move(b.deflated));
    return out;
  }

  const RgbaRows& pixels_;
  const Layout& layout_;
  const Effort& effort_;
  const Filter filter_;
  const std::size_t scanline_;
  const int bpp_;
  bool primed_ = false;
  int dictionaryRows_ = 0;
  std::vector<Band> bands_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
};

}  // namespace

std::vector<std::vector<std::uint8_t>> deflateBands(const RgbaRows& pixels, const Layout& layout,
                                                    const Effort& effort) {
  return BandDeflater(pixels, layout, effort).run();
}

}  // namespace tarnwick::png::detail
