#pragma once
// Re-encoding one PDF image's samples: downsampling by area averaging, JPEG for photos,
// Flate with PNG predictors for line art, palettes and masks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::pdf {

// 8-bit samples, rows without padding, `components` per pixel.
struct ImageSamples {
  int width = 0;
  int height = 0;
  int components = 1;
  std::vector<std::uint8_t> samples;
};

enum class ImageEncoding { Jpeg, Flate, CcittG4 };

struct EncodedImageStream {
  ImageEncoding encoding;
  int width;
  int height;
  int components;
  std::vector<std::uint8_t> data;  // DCTDecode, FlateDecode with predictor 15, or G4
};

// Area average to width x height; `nearest` picks samples instead (palette indices).
ImageSamples downsampleImage(const ImageSamples& image, int width, int height, bool nearest);

// An RGB image whose every pixel is grey (channels within 3 of each other, as JPEG leaves
// a grey scan) as one channel; nullopt when it has colour.
std::optional<ImageSamples> asGrey(const ImageSamples& rgb);

// True when the image has at most 256 distinct colours: line art, charts, screenshots.
bool hasFewColours(const ImageSamples& image);

// JPEG at quality 1..100 with 1, 3 or 4 components; four are CMYK, written as they are
// (not inverted) with the Adobe marker saying so. nullopt when libjpeg refuses.
std::optional<std::vector<std::uint8_t>> encodeImageJpeg(const ImageSamples& image, int quality);

// zlib level 9 over PNG-predicted rows (Colors = components, BitsPerComponent 8).
std::vector<std::uint8_t> encodeImageFlate(const ImageSamples& image);

// Peak signal-to-noise ratio in dB over all samples of two images of one size; infinity
// when they are equal.
double psnr(const ImageSamples& a, const ImageSamples& b);

// The number of distinct colours, counted up to `limit` (limit + 1 means more).
std::size_t distinctColours(const ImageSamples& image, std::size_t limit);

// About what encodeImageFlate would make, from one band of 16 rows in every 128, in an
// eighth of its time.
std::size_t estimateFlateSize(const ImageSamples& image);

// Plain zlib level 9 of arbitrary bytes.
std::vector<std::uint8_t> deflateBytes(std::span<const std::uint8_t> data);

// Baseline or progressive JPEG with 1, 3 or 4 components (4 as the CMYK values the file
// holds, YCCK converted); nullopt for damaged data or a size beyond maxPixels.
std::optional<ImageSamples> decodeImageJpeg(std::span<const std::uint8_t> jpeg,
                                            std::uint64_t maxPixels);

}  // namespace tarnwick::pdf
