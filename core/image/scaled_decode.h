#pragma once
// Decoding straight to a reduced size (internal to core/image), as thumbnailers do: a JPEG
// is scaled by 1/2, 1/4 or 1/8 in the DCT domain and a WebP by its own scaled decoder, never
// below kHeadroom times the target (closer loses detail a good filter would keep), and
// Lanczos-3 takes it the rest of the way. A JPEG streams through in rows: the full-size image
// is never held.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {

inline constexpr int kHeadroom = 4;

struct ScaledPixels {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB, 4 RGBA (straight)
  std::vector<std::uint8_t> pixels;
};

// The JPEG or WebP image as stored (orientation not applied) at exactly width x height, or
// nullopt when this path does not take the file (another format, a CMYK or unusual JPEG, animated
// WebP, damaged or truncated data, any decoder warning). The engine then reads the file and gives
// its own result or error. The caller has checked the declared size against the engine's limits.
std::optional<ScaledPixels> decodeScaled(ImageBytes bytes, int width, int height);

// What the engine reads from a still WebP besides its pixels, found without decoding them
// (the engine's own ping decodes the whole image).
struct WebpHeader {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> icc, exif, xmp;
};

// nullopt for an animated or unreadable WebP, or one beyond the engine's limits.
std::optional<WebpHeader> webpHeader(ImageBytes bytes);

// The bytes of a JPEG up to the end of its first scan header: everything the engine reads
// for the size and metadata (all of them for anything else, or a JPEG it cannot walk).
std::size_t jpegHeaderLength(ImageBytes bytes);

// The two formats decodeScaled takes, by their signatures.
bool isJpeg(ImageBytes bytes);
bool isWebp(ImageBytes bytes);

// The DCT scale denominator (1, 2, 4 or 8) for reducing srcW x srcH to dstW x dstH.
int jpegScaleDenominator(int srcW, int srcH, int dstW, int dstH);

}  // namespace tarnwick::image::detail
