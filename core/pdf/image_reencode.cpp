/*
 * Turns raw 8-bit samples into compressed image data and back, with helpers for choosing between
 * encodings. The samples travel as ImageSamples, whose rows follow one another without padding, so
 * offsets are computed from width, height and components alone. encodeImageFlate filters each row
 * through appendPredictedRow and hands the result to deflateBytes; estimateFlateSize runs the same
 * path on a sample of the rows. JPEG encoding is delegated to the raster code, while decoding
 * drives libjpeg directly and leaves its fatal errors through a long jump. The functions share no
 * state.
 */
#include "core/pdf/image_reencode.h"
#include "core/raster/jpeg_rows.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>

#include <jpeglib.h>
#include <zlib.h>

namespace tarnwick::pdf {
namespace {

// `base` must stay the first member: libjpeg only knows a pointer to it, and onJpegError casts
// that pointer back to the whole struct.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg's own handler ends the process. An error_exit handler must not return either, so this
// one jumps to the setjmp in decodeImageJpeg.
[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void quiet(j_common_ptr, int) {}

// Chooses whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. For 10, 20
// and 15 the estimate is 15, so c wins. Ties go to a, then b; PNG decoders use that order, and
// another one would corrupt the image.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Neighbours outside the image count as 0, and `above` is null for the first row. The left
// neighbour lies bpp bytes back, so a channel is compared with the same channel of the previous
// pixel.
std::uint8_t predicted(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t i,
                       int bpp) {
  const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
  const int b = above ? above[i] : 0;
  const int c = above && i >= std::size_t(bpp) ? above[i - bpp] : 0;
  switch (type) {
    case 1:
      return static_cast<std::uint8_t>(a);
    case 2:
      return static_cast<std::uint8_t>(b);
    case 3:
      return static_cast<std::uint8_t>((a + b) / 2);
    case 4:
      return static_cast<std::uint8_t>(paeth(a, b, c));
    default:
      return 0;
  }
}

// Appends the PNG filter type and the filtered row, picking the filter with the smallest
// sum of magnitudes (the usual heuristic).
void appendPredictedRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                        int bpp, std::vector<std::uint8_t>& out) {
  unsigned long best = ~0UL;
  int bestType = 0;
  for (int type = 0; type < 5; ++type) {
    unsigned long cost = 0;
    // A filter that has reached the best cost cannot win any more, so its row is abandoned. On
    // equal costs the lower type stays.
    for (std::size_t i = 0; i < length && cost < best; ++i) {
      const auto v = static_cast<std::uint8_t>(row[i] - predicted(type, row, above, i, bpp));
      // The difference wraps modulo 256 and is weighed as a signed byte: 3 - 5 is stored as 254
      // and costs 2.
      cost += v < 128 ? v : 256 - v;
    }
    if (cost < best) {
      best = cost;
      bestType = type;
    }
  }
  out.push_back(static_cast<std::uint8_t>(bestType));
  for (std::size_t i = 0; i < length; ++i)
    out.push_back(static_cast<std::uint8_t>(row[i] - predicted(bestType, row, above, i, bpp)));
}

}  // namespace

ImageSamples downsampleImage(const ImageSamples& image, int width, int height, bool nearest) {
  ImageSamples out;
  out.width = width;
  out.height = height;
  out.components = image.components;
  const int n = image.components;
  out.samples.resize(std::size_t(width) * height * n);
  std::vector<std::uint32_t> sums(std::size_t(width) * n);
  std::vector<std::uint32_t> counts(width);
  std::vector<int> x0(width + 1);
  // Source column where each output column starts, plus one entry for the end of the last. Going
  // from 10 to 4 columns gives 0, 2, 5, 7, 10, so the boxes are 2, 3, 2 and 3 wide and no source
  // column is missed. The product is taken in 64 bits to avoid overflow.
  for (int x = 0; x <= width; ++x) x0[x] = int(std::int64_t(x) * image.width / width);
  for (int y = 0; y < height; ++y) {
    const int top = int(std::int64_t(y) * image.height / height);
    // At least one row even when the image is being enlarged; the same holds for `right` below. It
    // keeps counts[x] above zero for the division.
    const int bottom = std::max(top + 1, int(std::int64_t(y + 1) * image.height / height));
    std::uint8_t* dst = out.samples.data() + std::size_t(y) * width * n;
    // Takes the top-left sample of each box. An average of two palette indices would name an
    // unrelated colour.
    if (nearest) {
      const std::uint8_t* src = image.samples.data() + std::size_t(top) * image.width * n;
      for (int x = 0; x < width; ++x) std::memcpy(dst + x * n, src + x0[x] * n, n);
      continue;
    }
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    for (int sy = top; sy < bottom; ++sy) {
      const std::uint8_t* src = image.samples.data() + std::size_t(sy) * image.width * n;
      for (int x = 0; x < width; ++x) {
        const int right = std::max(x0[x] + 1, x0[x + 1]);
        for (int sx = x0[x]; sx < right; ++sx)
          for (int c = 0; c < n; ++c) sums[std::size_t(x) * n + c] += src[sx * n + c];
        counts[x] += right - x0[x];
      }
    }
    // Adding half the count rounds to nearest: a sum of 10 over 4 samples gives (10 + 2) / 4 = 3.
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < n; ++c)
        dst[x * n + c] =
            static_cast<std::uint8_t>((sums[std::size_t(x) * n + c] + counts[x] / 2) / counts[x]);
  }
  return out;
}

std::optional<ImageSamples> asGrey(const ImageSamples& rgb) {
  if (rgb.components != 3) return std::nullopt;
  const std::size_t pixels = std::size_t(rgb.width) * rgb.height;
  const std::uint8_t* p = rgb.samples.data();
  for (std::size_t i = 0; i < pixels; ++i, p += 3) {
    // All three pairs are needed: 100, 103, 106 passes the first two tests although its ends are 6
    // apart.
    if (std::abs(p[0] - p[1]) > 3 || std::abs(p[1] - p[2]) > 3 || std::abs(p[0] - p[2]) > 3)
      return std::nullopt;
  }
  ImageSamples grey{rgb.width, rgb.height, 1, std::vector<std::uint8_t>(pixels)};
  p = rgb.samples.data();
  // The weights add up to 256, so the shift divides exactly and white stays 255; 128 rounds to
  // nearest.
  for (std::size_t i = 0; i < pixels; ++i, p += 3)
    grey.samples[i] = static_cast<std::uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
  return grey;
}

std::size_t distinctColours(const ImageSamples& image, std::size_t limit) {
  std::unordered_set<std::uint64_t> seen;
  const int n = image.components;
  const std::size_t pixels = std::size_t(image.width) * image.height;
  for (std::size_t p = 0; p < pixels; ++p) {
    std::uint64_t key = 0;
    // Each component takes one byte of the key, so up to 8 components fit without two colours
    // sharing a key.
    for (int c = 0; c < n && c < 8; ++c) key = key << 8 | image.samples[p * n + c];
    // Stops at the first colour past the limit, which makes the result limit + 1 and spares a
    // photo the full scan.
    if (seen.insert(key).second && seen.size() > limit) break;
  }
  return seen.size();
}

bool hasFewColours(const ImageSamples& image) { return distinctColours(image, 256) <= 256; }

// Images of different sample counts, or empty ones, score 0, the same as a very poor match. If
// every sample is off by one, the mean square is 1 and the result about 48.1 dB.
double psnr(const ImageSamples& a, const ImageSamples& b) {
  if (a.samples.size() != b.samples.size() || a.samples.empty()) return 0;
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    const int d = int(a.samples[i]) - int(b.samples[i]);
    squares += std::uint64_t(d * d);
  }
  // Equal images would otherwise divide by zero below.
  if (squares == 0) return std::numeric_limits<double>::infinity();
  const double mse = double(squares) / double(a.samples.size());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

std::optional<std::vector<std::uint8_t>> encodeImageJpeg(const ImageSamples& image, int quality) {
  if (image.components != 1 && image.components != 3 && image.components != 4) return std::nullopt;
  // No JFIF density or comments: the PDF gives the placement.
  const raster::JpegInput layout = image.components == 1   ? raster::JpegInput::Gray
                                   : image.components == 3 ? raster::JpegInput::Rgb
                                                           : raster::JpegInput::Cmyk;
  return raster::compressJpegRows(image.samples.data(), image.width, image.height,
                                  std::size_t(image.width) * image.components, layout, quality,
                                  true);
}

// compressBound gives the largest possible result, so the buffer suffices; compress2 then sets
// `size` to the length really used. An empty vector means zlib failed, since even empty input
// yields a few bytes.
std::vector<std::uint8_t> deflateBytes(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(uLong(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), uLong(data.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> encodeImageFlate(const ImageSamples& image) {
  const std::size_t stride = std::size_t(image.width) * image.components;
  std::vector<std::uint8_t> predictedRows;
  predictedRows.reserve((stride + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.samples.data() + std::size_t(y) * stride;
    // The row above is passed with its original samples, not its filtered ones, because a decoder
    // has already restored that row when it needs it.
    appendPredictedRow(row, y ? row - stride : nullptr, stride, image.components, predictedRows);
  }
  return deflateBytes(predictedRows);
}

std::size_t estimateFlateSize(const ImageSamples& image) {
  constexpr int band = 16, every = 128;
  if (image.height <= every) return encodeImageFlate(image).size();
  const std::size_t stride = std::size_t(image.width) * image.components;
  ImageSamples sampled{image.width, 0, image.components, {}};
  // Only whole bands are taken: 300 rows give bands at 0, 128 and 256, 48 rows in all, and the
  // size is scaled by 300 / 48. An image that gets here has over 128 rows, so there is at least
  // one band and the division is defined.
  for (int top = 0; top + band <= image.height; top += every) {
    const auto* from = image.samples.data() + std::size_t(top) * stride;
    sampled.samples.insert(sampled.samples.end(), from, from + band * stride);
    sampled.height += band;
  }
  return encodeImageFlate(sampled).size() * std::size_t(image.height) / sampled.height;
}

std::optional<ImageSamples> decodeImageJpeg(std::span<const std::uint8_t> jpeg,
                                            std::uint64_t maxPixels) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = onJpegError;
  errors.base.emit_message = quiet;
  // Made before setjmp, so a jump back leaves it whole and its destructor frees it.
  const auto result = std::make_unique<ImageSamples>();
  // Set before the first libjpeg call that can fail. As cinfo starts zeroed, destroying it is
  // harmless even if creation failed. Nothing with a destructor may be created between here and
  // the last libjpeg call, since the jump would skip it.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Checked on the header alone, before memory for the samples is reserved; the product is formed
  // in 64 bits.
  const bool supported =
      (cinfo.num_components == 1 || cinfo.num_components == 3 || cinfo.num_components == 4) &&
      std::uint64_t(cinfo.image_width) * cinfo.image_height <= maxPixels;
  if (!supported) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  // Fixes the sample layout per component count, so YCbCr files come out as RGB and YCCK files as
  // CMYK.
  cinfo.out_color_space = cinfo.num_components == 1   ? JCS_GRAYSCALE
                          : cinfo.num_components == 3 ? JCS_RGB
                                                      : JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  result->width = int(cinfo.output_width);
  result->height = int(cinfo.output_height);
  result->components = cinfo.output_components;
  const std::size_t stride = std::size_t(result->width) * result->components;
  result->samples.resize(stride * result->height);
  // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out afresh
  // on each pass.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = result->samples.data() + std::size_t(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Warnings (truncated data, for example) mean the decoded image is not what is shown.
  const bool clean = errors.base.num_warnings == 0;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!clean) return std::nullopt;
  return std::move(*result);
}

}  // namespace tarnwick::pdf
