#pragma once
// Separable Lanczos-3 reduction of 8-bit interleaved pixels (internal to core/image). Source
// rows are pushed one at a time and only the window of rows the filter spans is held, so a decoder
// can stream a large image through it without keeping the image.
#include <cstdint>
#include <vector>

namespace tarnwick::image::detail {

class LanczosResampler {
 public:
  // `channels` is 1 to 4; with `alpha` the last channel is alpha and colours are weighted by
  // it. The source is straight unless `premultiplied`; the result is always straight.
  LanczosResampler(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int channels,
                   bool alpha, bool premultiplied = false);

  // The next source row: srcWidth * channels bytes.
  void pushRow(const std::uint8_t* row);

  // The dstWidth x dstHeight result, row after row; complete once every source row is in.
  std::vector<std::uint8_t>& result() { return out_; }

 private:
  // For output index j, weights[j * width .. +width] apply to source first[j] onwards.
  struct Taps {
    int width = 0;
    std::vector<int> first;
    std::vector<float> weights;
  };
  static Taps tapsFor(int src, int dst);
  void filterRow(const float* in, float* out) const;
  void emitRow(int y);

  int srcW_, srcH_, dstW_, dstH_, channels_;
  bool alpha_, premultiplied_;
  Taps horizontal_, vertical_;
  std::vector<float> ring_;    // the last vertical_.width source rows, as floats
  std::vector<float> column_;  // one source-wide row, filtered vertically
  std::vector<float> row_;     // one output row before rounding
  int pushed_ = 0;
  int emitted_ = 0;
  std::vector<std::uint8_t> out_;
};

}  // namespace tarnwick::image::detail
