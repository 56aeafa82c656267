// The sizes of images embedded in SVG documents, read from their headers here: such bytes
// never reach the image engine.
#include <cstdint>
#include <optional>

#include "core/image/svg_render.h"

namespace tarnwick::image::detail {
namespace {

// These readers build the value byte by byte, so alignment and the machine's byte order do not
// matter. They check no bounds: the caller must have tested the length.
std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | std::uint32_t(p[2]) << 16; }

// A buffer too short for the signature is a plain mismatch. The cast matters where char is signed:
// 0x89 or 0xFF would otherwise compare as negative.
bool starts(ImageBytes b, const char* sig, std::size_t n, std::size_t at = 0) {
  if (b.size() < at + n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (b[at + i] != std::uint8_t(sig[i])) return false;
  }
  return true;
}

// Capping comes before the conversion to int, since a PNG field can hold 0xFFFFFFFF, which would
// turn negative. Zero passes through unchanged.
SvgSize clamp(std::uint32_t w, std::uint32_t h) {
  constexpr std::uint32_t kCap = 1u << 30;
  return {int(w < kCap ? w : kCap), int(h < kCap ? h : kCap)};
}

// Each reader below checks its format's signature as the first field of the header it reads
// at fixed offsets, rather than asking format_sniff, which only names a format.
std::optional<SvgSize> pngSize(ImageBytes b) {
  // The 8-byte signature and a 4-byte chunk length put IHDR at 12, the width at 16 and the height
  // at 20.
  if (!starts(b, "\x89PNG\r\n\x1a\n", 8) || !starts(b, "IHDR", 4, 12) || b.size() < 24) {
    return std::nullopt;
  }
  return clamp(be32(b.data() + 16), be32(b.data() + 20));
}

std::optional<SvgSize> gifSize(ImageBytes b) {
  if ((!starts(b, "GIF87a", 6) && !starts(b, "GIF89a", 6)) || b.size() < 10) return std::nullopt;
  return clamp(le16(b.data() + 6), le16(b.data() + 8));
}

// The first start-of-frame marker; a JPEG without one is no image.
std::optional<SvgSize> jpegSize(ImageBytes b) {
  if (!starts(b, "\xFF\xD8", 2)) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    // These markers carry no length field; reading one would misread the bytes that follow.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    const std::size_t length = be16(b.data() + i + 2);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC lie inside the frame range but are not frame headers.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > b.size() || length < 7) return std::nullopt;
      // The height is stored before the width, after the length and one precision byte.
      return clamp(be16(b.data() + i + 7), be16(b.data() + i + 5));
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the data
    if (length > b.size() - i - 2) return std::nullopt;
    // The length counts its own two bytes but not the marker's two.
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<SvgSize> webpSize(ImageBytes b) {
  if (!starts(b, "RIFF", 4) || !starts(b, "WEBP", 4, 8) || b.size() < 30) return std::nullopt;
  const std::uint8_t* p = b.data();
  // VP8X stores each side less one in 24 bits, so 19 means 20.
  if (starts(b, "VP8X", 4, 12)) return clamp(le24(p + 24) + 1, le24(p + 27) + 1);
  if (starts(b, "VP8L", 4, 12)) {
    if (p[20] != 0x2F) return std::nullopt;
    const std::uint32_t bits = le16(p + 21) | std::uint32_t(le16(p + 23)) << 16;
    return clamp((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (starts(b, "VP8 ", 4, 12)) {
    if (!starts(b, "\x9D\x01\x2A", 3, 23)) return std::nullopt;
    // The top two bits of each field are a scaling hint, not size.
    return clamp(le16(p + 26) & 0x3FFF, le16(p + 28) & 0x3FFF);
  }
  return std::nullopt;
}

}  // namespace

std::optional<SvgSize> embeddedImageSize(ImageBytes bytes) {
  if (auto s = pngSize(bytes)) return s;
  if (auto s = jpegSize(bytes)) return s;
  if (auto s = gifSize(bytes)) return s;
  if (auto s = webpSize(bytes)) return s;
  return std::nullopt;
}

}  // namespace tarnwick::image::detail
