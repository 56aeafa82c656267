// Times libpng with each zlib level, strategy and row filter on raw RGB fixtures, writing
// rows as the drawing surface's PNG encoder does (one png_write_row a row, into memory).
//
// build: c++ -O2 -std=c++20 png_settings.cpp -lpng -o png_settings
// usage: png_settings WIDTH HEIGHT FILE.rgb [LABEL]   (FILE: 8-bit RGB, e.g. convert x rgb:x.rgb)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace {

struct Setting {
  int level;
  int strategy;
  // A mask of libpng's PNG_FILTER_ bits: one bit in the single-filter settings, PNG_ALL_FILTERS in
  // the adaptive one.
  int filters;
  const char* name;
};

// libpng calls this for each piece of the file it produces. The io pointer is the vector that
// encode passes to png_set_write_fn, so that vector must outlive the write struct.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Nothing to do, as append has already put the bytes in the vector.
void flush(png_structp) {}

std::size_t encode(const std::vector<unsigned char>& rgb, int w, int h, const Setting& s) {
  std::vector<unsigned char> out;
  // Reserves a third of the raw size to keep reallocations out of the timing; the vector still
  // grows beyond it if needed.
  out.reserve(std::size_t(w) * h);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so the jump point is set before the calls that
  // configure and write. An error ends the benchmark.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, append, flush);
  png_set_compression_level(png, s.level);
  png_set_compression_strategy(png, s.strategy);
  // With a single bit libpng uses that filter for the rows; with several it picks one for each
  // row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    png_write_row(png, const_cast<unsigned char*>(rgb.data() + std::size_t(y) * w * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT FILE.rgb [LABEL]\n", argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), {});
  // encode computes row pointers from w and h alone, so the file must match exactly: 40 x 30 needs
  // 3600 bytes.
  if (rgb.size() != std::size_t(w) * h * 3) {
    std::fprintf(stderr, "%s: expected %d x %d x 3 bytes\n", argv[3], w, h);
    return 2;
  }
  const char* label = argc > 4 ? argv[4] : argv[3];
  std::vector<Setting> settings;
  const struct {
    int filters;
    const char* name;
  } filters[] = {{PNG_FILTER_NONE, "None"}, {PNG_FILTER_SUB, "Sub"}, {PNG_FILTER_UP, "Up"},
                 {PNG_FILTER_AVG, "Avg"},   {PNG_FILTER_PAETH, "Paeth"}};
  // Three levels, two strategies and five filters give 30 settings; the adaptive one below makes
  // 31.
  for (int level : {1, 2, 3}) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_RLE}) {
      for (const auto& f : filters) settings.push_back({level, strategy, f.filters, f.name});
    }
  }
  settings.push_back({6, Z_FILTERED, PNG_ALL_FILTERS, "adaptive (libpng default)"});
  for (const auto& s : settings) {
    double best = 1e9;
    std::size_t size = 0;
    for (int run = 0; run < 2; ++run) {
      const auto start = std::chrono::steady_clock::now();
      size = encode(rgb, w, h, s);
      best = std::min(best, std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count());
    }
    // Tab-separated columns: label, level, strategy, filter, milliseconds and KB. Flushing after
    // each line shows progress even when the output goes to a pipe.
    std::printf("%s\t%d\t%s\t%s\t%.1f\t%.0f\n", label, s.level,
                s.strategy == Z_RLE ? "RLE" : s.strategy == Z_FILTERED ? "filtered" : "default",
                s.name, best, size / 1024.0);
    std::fflush(stdout);
  }
}
