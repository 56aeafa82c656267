#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/engine_failure.h"
#include "core/image/png_output.h"
#include "core/png/png_encoder.h"

namespace tarnwick::image::detail {
namespace {

constexpr std::string_view kFailure = "Failed to save the image as PNG";

// Apart from the row read so that the compiler knows the two do not overlap and vectorises
// the loop: one sample at a time it cost more than the engine's read of the row.
void cutTo8Bits(const std::uint16_t* __restrict in, std::uint8_t* __restrict out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(in[i] / 257);
}

// Rows straight from the engine's pixel cache, each read through a cache view of its own so
// that the writer's threads may read at once: the engine's plain pixel export reads through
// the image's one shared view, whose row buffer the threads would overwrite for one another
// (and reallocate under each other) whenever the cache is on disk rather than in memory.
// Samples are 16 bits as the cache holds them and, for an 8-bit image, cut to 8 bits as the
// engine's own PNG writer cuts them (rounding down).
png::RgbaRows engineRows(const Magick::Image& image) {
  static_assert(MAGICKCORE_QUANTUM_DEPTH == 16, "rows are read as the Q16 cache holds them");
  const MagickCore::Image* im = image.constImage();
  png::RgbaRows rows;
  rows.width = int(image.columns());
  rows.height = int(image.rows());
  rows.sixteenBit = image.depth() > 8;
  rows.mayHaveAlpha = image.matte();
  rows.row = [im, w = image.columns(), sixteen = rows.sixteenBit](int y, void* out) {
    thread_local std::vector<std::uint16_t> wide;
    wide.resize(w * 4);
    std::uint16_t* samples = sixteen ? static_cast<std::uint16_t*>(out) : wide.data();
    MagickCore::ExceptionInfo* e = MagickCore::AcquireExceptionInfo();
    MagickCore::CacheView* view = MagickCore::AcquireVirtualCacheView(im, e);
    const MagickCore::PixelPacket* p = MagickCore::GetCacheViewVirtualPixels(view, 0, y, w, 1, e);
    if (p) {
      for (std::size_t x = 0; x < w; ++x, ++p, samples += 4) {
        samples[0] = p->red;
        samples[1] = p->green;
        samples[2] = p->blue;
        samples[3] = std::uint16_t(0xFFFF - p->opacity);
      }
    }
    MagickCore::DestroyCacheView(view);
    MagickCore::DestroyExceptionInfo(e);
    if (!p) throw std::bad_alloc();  // the cache was readable moments before: out of memory
    if (!sixteen) cutTo8Bits(wide.data(), static_cast<std::uint8_t*>(out), w * 4);
  };
  return rows;
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The engine's own PNG of a one-pixel copy in the same colour type and depth carries the
// same metadata chunks the engine would write around the whole image; they are taken from
// there. Chunks about the pixels themselves (and the virtual canvas of the copy) are not.
png::Metadata engineMetadata(const Magick::Image& image, const png::Layout& layout, int quality) {
  Magick::Image one(image);
  // The crop is of the pixels, whatever virtual canvas the image carries.
  one.page(Magick::Geometry(image.columns(), image.rows(), 0, 0));
  one.crop(Magick::Geometry(1, 1, 0, 0));
  one.page(Magick::Geometry(0, 0, image.page().xOff(), image.page().yOff()));
  one.defineValue("png", "color-type", std::to_string(int(layout.colour)));
  one.defineValue("png", "bit-depth", std::to_string(layout.bitDepth));
  one.quality(std::size_t(quality));
  one.magick("PNG");
  Magick::Blob blob;
  try {
    one.write(&blob);
  } catch (const Magick::Warning&) {
  }
  png::Metadata m;
  const auto* d = static_cast<const std::uint8_t*>(blob.data());
  const std::size_t n = blob.length();
  bool afterImage = false;
  for (std::size_t at = 8; at + 12 <= n;) {
    const std::size_t length = be32(d + at);
    if (length > n - at - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(d + at + 4), 4);
    png::Chunk chunk;
    std::copy_n(type.begin(), 4, chunk.type.begin());
    chunk.data.assign(d + at + 8, d + at + 8 + length);
    at += 12 + length;
    if (type == "IDAT") afterImage = true;
    if (type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "bKGD" || type == "IDAT" ||
        type == "IEND" || type == "vpAg")
      continue;
    const bool colour =
        type == "iCCP" || type == "sRGB" || type == "gAMA" || type == "cHRM" || type == "sBIT";
    (afterImage ? m.afterImage
     : colour   ? m.beforePalette
                : m.beforeImage)
        .push_back(std::move(chunk));
  }
  const MagickCore::PixelPacket bg = image.constImage()->background_color;
  auto to16 = [](double q) {
    constexpr double range = double((1ull << MAGICKCORE_QUANTUM_DEPTH) - 1);
    return std::uint16_t(std::clamp(q * 65535.0 / range + 0.5, 0.0, 65535.0));
  };
  m.background = std::array<std::uint16_t, 3>{to16(bg.red), to16(bg.green), to16(bg.blue)};
  return m;
}

}  // namespace

std::vector<std::uint8_t> writePng(Magick::Image& image, int quality) {
  try {
    // The engine's PNG writer turns other colour spaces (CMYK, Lab) into sRGB first.
    const auto space = image.colorSpace();
    if (space != Magick::sRGBColorspace && space != Magick::RGBColorspace &&
        space != Magick::GRAYColorspace && space != Magick::TransparentColorspace) {
      image.colorSpace(Magick::sRGBColorspace);
    }
  } catch (const Magick::Warning&) {
    throw ImageError(std::string(kFailure));
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, std::string(kFailure)));
  }
  return writePngRows(engineRows(image), image, quality);
}

std::vector<std::uint8_t> writePngRows(const png::RgbaRows& rows, const Magick::Image& metadataOf,
                                       int quality) {
  quality = std::clamp(quality, 1, 100);
  try {
    const png::Layout layout = png::chooseLayout(rows);
    const png::Metadata metadata = engineMetadata(metadataOf, layout, quality);
    return png::encodePng(rows, layout, png::effortForQuality(quality, png::contentOf(rows)),
                          metadata);
  } catch (const Magick::Warning&) {
    throw ImageError(std::string(kFailure));
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, std::string(kFailure)));
  } catch (const ImageError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw ImageError(std::string(kFailure));
  }
}

}  // namespace tarnwick::image::detail
