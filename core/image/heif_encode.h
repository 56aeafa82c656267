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

// Fills the plane of 8-bit samples (RGB, or RGBA when alpha is set; rows `stride` bytes
// apart); false when the pixels could not be had, which fails the write.
using HeifPlaneFiller = std::function<bool(std::uint8_t* plane, int stride)>;

// As encodeHeif, for pixels the caller writes into libheif's plane itself; the ICC profile
// (RGB ones only) may be empty.
std::vector<std::uint8_t> encodeHeifPixels(int width, int height, bool alpha,
                                           const HeifPlaneFiller& fill,
                                           std::span<const std::uint8_t> icc,
                                           std::string_view magickFormat, int encoderQuality);

}  // namespace tarnwick::image::detail
