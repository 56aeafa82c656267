#pragma once
// HEIC and AVIF written with libheif itself rather than the engine's writer, which leaves the
// AV1 encoder at its four threads and cannot change the encoders' settings (internal to
// core/image). The 8-bit samples go to libheif as they are. Include standard headers before
// this one (see magick_io.h).
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/image/magick_io.h"

namespace tarnwick::image::detail {

// True for the formats encodeHeif writes ("HEIC", "AVIF").
bool isHeifFormat(std::string_view magickFormat);

// The image as HEIC or AVIF at the encoder's own quality (1..100, see encoderQuality), with
// its ICC profile; alpha is kept. Throws ImageError.
std::vector<std::uint8_t> encodeHeif(Magick::Image& image, std::string_view magickFormat,
                                     int encoderQuality);

// How the samples reach libheif: interleaved 8-bit RGB or RGBA, or three 8-bit planes of
// YCbCr with chroma halved both ways (a JPEG's own model, full-range BT.601, which is
// libheif's default: its rows need no RGB round trip, and the encoder no copy of its own).
enum class HeifLayout { Rgb, Rgba, YCbCr420 };

// Fills the planes (one interleaved plane, or Y, Cb, Cr), rows `strides[i]` bytes apart;
// false when the pixels could not be had, which fails the write.
using HeifPlaneFiller = std::function<bool(std::uint8_t* const planes[3], const int strides[3])>;

// As encodeHeif, for pixels the caller writes into libheif's planes itself; the ICC profile
// (RGB ones only) may be empty.
std::vector<std::uint8_t> encodeHeifPixels(int width, int height, HeifLayout layout,
                                           const HeifPlaneFiller& fill,
                                           std::span<const std::uint8_t> icc,
                                           std::string_view magickFormat, int encoderQuality);

}  // namespace tarnwick::image::detail
