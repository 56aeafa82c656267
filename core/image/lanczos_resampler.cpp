/*
 * Resizes an image in one pass over its rows. The constructor computes the weights for both
 * directions, pushRow turns each source row into floats in a ring buffer, and emitRow runs as soon
 * as the last source row an output row needs has arrived. It sums the ring's rows into column_,
 * filters that across into row_ and rounds the values into out_. Rows must be pushed from the top
 * down. The ring holds exactly one vertical window, so an output row has to be emitted before the
 * next push overwrites its oldest source row.
 */
#include "core/image/lanczos_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::image::detail {
namespace {

constexpr double kLobes = 3;

double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos(double x) { return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0; }

// The hot loops are built for AVX2 as well, picked at load time where the processor has it.
#define TARNWICK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

// The channel count is a template constant, so the inner loops have a fixed length the compiler
// can unroll and vectorise.
template <int C>
inline void filterRowOf(const float* in, float* out, int dstW, const int* first,
                        const float* weights, int width) {
  for (int j = 0; j < dstW; ++j) {
    const float* w = weights + std::size_t(j) * width;
    const float* p = in + std::size_t(first[j]) * C;
    float acc[C] = {};
    for (int k = 0; k < width; ++k, p += C) {
      for (int c = 0; c < C; ++c) acc[c] += w[k] * p[c];
    }
    for (int c = 0; c < C; ++c) out[std::size_t(j) * C + c] = acc[c];
  }
}

TARNWICK_VECTOR_CLONES
void filterRowOfAny(int channels, const float* in, float* out, int dstW, const int* first,
                    const float* weights, int width) {
  switch (channels) {
    case 1:
      return filterRowOf<1>(in, out, dstW, first, weights, width);
    case 2:
      return filterRowOf<2>(in, out, dstW, first, weights, width);
    case 3:
      return filterRowOf<3>(in, out, dstW, first, weights, width);
    default:
      return filterRowOf<4>(in, out, dstW, first, weights, width);
  }
}

TARNWICK_VECTOR_CLONES
void addScaled(float* __restrict sum, const float* __restrict row, float weight, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) sum[i] += weight * row[i];
}

// The filter's negative lobes can overshoot the byte range, so the value is clamped before
// rounding. 255 becomes 255.5, which still truncates to 255.
std::uint8_t toByte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

}  // namespace

LanczosResampler::Taps LanczosResampler::tapsFor(int src, int dst) {
  const double scale = double(src) / double(dst);
  const double stretch = std::max(1.0, scale);  // widen the filter when reducing
  const double support = kLobes * stretch;
  Taps taps;
  // Reducing 400 to 100 gives scale 4, support 12 and width 25; enlarging 100 to 200 keeps support
  // 3 and width 7. The width never exceeds the source.
  taps.width = std::min(src, int(std::ceil(2 * support)) + 1);
  taps.first.resize(std::size_t(dst));
  taps.weights.assign(std::size_t(dst) * taps.width, 0.0f);
  std::vector<double> w(std::size_t(taps.width));
  for (int j = 0; j < dst; ++j) {
    // Pixel centres are lined up, not edges: at 4:1, output 0 sits at 1.5, the middle of source
    // pixels 0 to 3.
    const double centre = (j + 0.5) * scale - 0.5;
    const int lo = std::max(0, int(std::ceil(centre - support)));
    const int hi = std::min(src - 1, int(std::floor(centre + support)));
    // Near the far edge the window is moved back to stay inside the source. With 400 to 100,
    // output 99 has lo 386 but first 375, and taps 375 to 385 get weight zero.
    const int first = std::max(0, std::min(lo, src - taps.width));
    double total = 0;
    for (int k = 0; k < taps.width; ++k) {
      const int i = first + k;
      w[std::size_t(k)] = i >= lo && i <= hi ? lanczos((i - centre) / stretch) : 0;
      total += w[std::size_t(k)];
    }
    taps.first[std::size_t(j)] = first;
    for (int k = 0; k < taps.width; ++k) {
      // Dividing by the total makes the weights sum to one, so flat areas keep their level even
      // where an edge cuts the filter short.
      taps.weights[std::size_t(j) * taps.width + k] = float(w[std::size_t(k)] / total);
    }
  }
  return taps;
}

LanczosResampler::LanczosResampler(int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                   int channels, bool alpha, bool premultiplied)
    : srcW_(srcWidth),
      srcH_(srcHeight),
      dstW_(dstWidth),
      dstH_(dstHeight),
      channels_(channels),
      alpha_(alpha),
      premultiplied_(premultiplied),
      horizontal_(tapsFor(srcWidth, dstWidth)),
      vertical_(tapsFor(srcHeight, dstHeight)),
      ring_(std::size_t(vertical_.width) * srcWidth * channels),
      column_(std::size_t(srcWidth) * channels),
      row_(std::size_t(dstWidth) * channels),
      out_(std::size_t(dstWidth) * dstHeight * channels) {}

void LanczosResampler::filterRow(const float* in, float* out) const {
  filterRowOfAny(channels_, in, out, dstW_, horizontal_.first.data(), horizontal_.weights.data(),
                 horizontal_.width);
}

void LanczosResampler::pushRow(const std::uint8_t* row) {
  if (pushed_ >= srcH_) return;
  const std::size_t n = std::size_t(srcW_) * channels_;
  float* to = ring_.data() + std::size_t(pushed_ % vertical_.width) * n;
  // Straight colours are multiplied by alpha so that transparent pixels do not bleed into their
  // neighbours: 200 at alpha 51 is stored as 40. emitRow divides it out again.
  if (alpha_ && !premultiplied_) {
    const int c = channels_;
    for (std::size_t i = 0; i < n; i += c) {
      const float a = row[i + c - 1] * (1.0f / 255.0f);
      for (int k = 0; k < c - 1; ++k) to[i + k] = row[i + k] * a;
      to[i + c - 1] = row[i + c - 1];
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = row[i];
  }
  ++pushed_;
  // One source row can complete several output rows, as when enlarging or at the bottom edge,
  // hence a loop. Since first plus width never exceeds the source height, the last push completes
  // them all.
  while (emitted_ < dstH_ && vertical_.first[std::size_t(emitted_)] + vertical_.width <= pushed_) {
    emitRow(emitted_++);
  }
}

// Vertical first, over whole source rows (the long, vectorised pass), then across the row.
void LanczosResampler::emitRow(int y) {
  const std::size_t n = std::size_t(srcW_) * channels_;
  const int width = vertical_.width;
  const int first = vertical_.first[std::size_t(y)];
  const float* w = vertical_.weights.data() + std::size_t(y) * width;
  std::fill(column_.begin(), column_.end(), 0.0f);
  float* sum = column_.data();
  for (int k = 0; k < width; ++k) {
    const float wk = w[k];
    if (wk == 0) continue;
    addScaled(sum, ring_.data() + std::size_t((first + k) % width) * n, wk, n);
  }
  filterRow(sum, row_.data());
  const std::size_t rowSize = std::size_t(dstW_) * channels_;
  const float* v = row_.data();
  std::uint8_t* o = out_.data() + std::size_t(y) * rowSize;
  if (!alpha_) {
    for (std::size_t i = 0; i < rowSize; ++i) o[i] = toByte(v[i]);
    return;
  }
  const int c = channels_;
  for (std::size_t i = 0; i < rowSize; i += c) {
    const float a = std::clamp(v[i + c - 1], 0.0f, 255.0f);
    // Where alpha is zero there is no colour to recover, so the colours become zero instead of
    // being divided by zero.
    const float unmultiply = a > 0 ? 255.0f / a : 0.0f;
    for (int k = 0; k < c - 1; ++k) o[i + k] = toByte(v[i + k] * unmultiply);
    o[i + c - 1] = toByte(a);
  }
}

}  // namespace tarnwick::image::detail
