#pragma once
// Internal to core/pdf: how many pages PDF to images draws at once.
//
// Memory is bounded in absolute terms, whatever the core and page count: all the page
// threads' rasters and renderer documents together stay within kRenderMemoryBudget, so a
// run takes the libraries' fixed share plus at most that much. Small pages run on every
// usable core (at most kMaxRenderThreads); larger ones on fewer threads, whose PNG encodes
// spread over the other cores by row bands. Renderer documents and the guard's readings
// keep what they parsed of every page drawn: they are opened afresh after
// kPagesPerReading pages, so a long document costs no more than a short one.
#include <cstddef>
#include <cstdint>

namespace tarnwick::pdf {

inline constexpr std::size_t kRenderMemoryBudget = 48u << 20;
inline constexpr int kPagesPerReading = 128;

// What one page may ask of the renderer, every use counted: each painting of an image
// decodes it again and fills the area it covers, each drawing of a form parses its stream
// again, and each saved graphics state holds its memory (about 1.5 KiB at scale 4) until
// restored. Measured on poppler here: about 10 ns a decoded sample, up to 4 ms a painting
// that covers an A4 page at scale 4. The largest real page measured (bench/pdf/README.md)
// asks for a small fraction of each.
inline constexpr std::int64_t kMaxPageImagePaints = 5'000;
inline constexpr std::int64_t kMaxPageImagePixels = 1'000'000'000;
inline constexpr std::int64_t kMaxPageContentBytes = 256ll << 20;
inline constexpr std::int64_t kMaxPageStateDepth = 10'000;
inline constexpr int kMaxRenderThreads = 16;

// What one page thread holds for a page raster of `rasterBytes`: the raster, its share of
// the encoders' buffers and a renderer document (about 2 MiB).
double renderThreadBytes(double rasterBytes);

// Threads for `pages` pages on `cores` usable cores, at least 1.
int renderThreadCount(int cores, int pages, double rasterBytes);

// Finished pages may wait for the in-order writer up to this many bytes in all.
std::size_t renderHeldBytes(int threads);

}  // namespace tarnwick::pdf
