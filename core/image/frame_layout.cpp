#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include <webp/demux.h>

#include "core/image/frame_layout.h"
#include "core/image/camera_raw.h"
#include "core/image/engine.h"
#include "core/image/format_sniff.h"

namespace tarnwick::image {
namespace {

// A camera raw's further directories are its previews, not pages.
bool isCameraRaw(ImageBytes b) {
  try {
    return detail::cameraRawSize(b).has_value();
  } catch (const ImageError&) {
    return true;  // a raw beyond the limits: its reader gives the error
  }
}

// BigTIFF (43) too, whose pages the walk below reads; the sniffing table names classic TIFF.
bool isTiff(ImageBytes b) {
  if (b.size() < 8) return false;
  const bool little = b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0;
  const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return little || big;
}

// Walks the blocks: extensions and images are chains of sub-blocks.
struct Counted {
  std::size_t frames = 0;
  std::uint64_t pixels = 0;
};

std::uint64_t le16(ImageBytes b, std::size_t at) { return b[at] | std::uint64_t(b[at + 1]) << 8; }

Counted gifFrames(ImageBytes b) {
  std::size_t at = 13;
  if (b.size() < at) return {};
  const std::uint64_t canvas = le16(b, 6) * le16(b, 8);
  if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
  const auto skipSubBlocks = [&] {
    while (at < b.size() && b[at] != 0) at += std::size_t(b[at]) + 1;
    ++at;  // the terminator
  };
  Counted counted;
  while (at < b.size() && counted.frames < kMaxCountedFrames) {
    const std::uint8_t block = b[at];
    if (block == 0x21) {
      at += 2;
      skipSubBlocks();
    } else if (block == 0x2C) {
      if (at + 10 > b.size()) break;
      const std::uint8_t flags = b[at + 9];
      const std::uint64_t own = le16(b, at + 5) * le16(b, at + 7);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      at += 1;  // LZW minimum code size
      if (at > b.size()) break;
      skipSubBlocks();
      if (at > b.size()) break;  // a truncated last frame still shows what it has
      ++counted.frames;
      counted.pixels += own > canvas ? own : canvas;
    } else {
      break;  // the trailer, or damage
    }
  }
  return counted;
}

// Every frame of a WebP lies within its canvas.
Counted webpFrames(ImageBytes b) {
  WebPData data{b.data(), b.size()};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return {};
  Counted counted;
  counted.frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  counted.pixels = std::uint64_t(counted.frames) *
                   WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) *
                   WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  return counted;
}

// Follows the chain of image file directories, each seen once, reading each page's width and
// length tags.
Counted tiffPages(ImageBytes b, std::size_t stopAt = kMaxCountedFrames) {
  const bool little = b[0] == 'I';
  const auto read = [&](std::size_t at, int size) -> std::uint64_t {
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t byte = b[at + std::size_t(i)];
      v |= little ? byte << (8 * i) : byte << (8 * (size - 1 - i));
    }
    return v;
  };
  const bool big = read(2, 2) == 43;  // BigTIFF: 8-byte offsets and counts
  const int offsetSize = big ? 8 : 4, countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
  if (b.size() < std::size_t(big ? 16 : 8)) return {};
  std::uint64_t ifd = read(big ? 8 : 4, offsetSize);
  std::unordered_set<std::uint64_t> seen;
  Counted counted;
  while (ifd != 0 && counted.frames < stopAt && seen.insert(ifd).second) {
    if (ifd + std::uint64_t(countSize) > b.size()) break;
    const std::uint64_t entries = read(std::size_t(ifd), countSize);
    const std::uint64_t first = ifd + std::uint64_t(countSize);
    const std::uint64_t next = first + entries * std::uint64_t(entrySize);
    if (entries > b.size() || next + std::uint64_t(offsetSize) > b.size()) break;
    std::uint64_t width = 0, length = 0;
    for (std::uint64_t e = 0; e < entries; ++e) {
      const std::size_t entry = std::size_t(first + e * std::uint64_t(entrySize));
      const std::uint64_t tag = read(entry, 2), type = read(entry + 2, 2);
      if (tag != 256 && tag != 257) continue;
      const std::size_t value = entry + 4 + std::size_t(big ? 8 : 4);
      const std::uint64_t v = type == 3           ? read(value, 2)
                              : type == 4         ? read(value, 4)
                              : type == 16 && big ? read(value, 8)
                                                  : 0;
      (tag == 256 ? width : length) = v;
    }
    ++counted.frames;
    // Tags beyond any real page are held at the most the engine accepts, so the sum stays sane.
    constexpr std::uint64_t kSide = 1u << 20;
    counted.pixels += (width < kSide ? width : kSide) * (length < kSide ? length : kSide);
    ifd = read(std::size_t(next), offsetSize);
  }
  return counted;
}

}  // namespace

FrameLayout frameLayout(ImageBytes bytes) {
  FrameLayout layout;
  Counted counted;
  const std::string_view extension = extensionFromBytes(bytes);
  if (extension == ".gif") {
    layout.kind = FrameKind::Animation;
    counted = gifFrames(bytes);
  } else if (extension == ".webp") {
    layout.kind = FrameKind::Animation;
    counted = webpFrames(bytes);
  } else if (isTiff(bytes)) {
    layout.kind = FrameKind::Pages;
    counted = tiffPages(bytes);
    if (counted.frames > 1 && isCameraRaw(bytes)) counted = {};
  }
  layout.frames = counted.frames < 1 ? 1 : counted.frames;
  layout.pixels = counted.pixels;
  if (layout.frames == 1) layout.kind = FrameKind::Single;
  return layout;
}

void refuseTooManyPages(ImageBytes bytes) {
  const std::size_t limit = kLimits.listLength;
  if (!isTiff(bytes) || tiffPages(bytes, limit + 1).frames <= limit) return;
  throw ImageError("The TIFF file has more than " + std::to_string(limit) +
                   " pages: it cannot be opened");
}

}  // namespace tarnwick::image
