#include "core/raster/lossless_jpeg_turn.h"

#include <csetjmp>
#include <memory>
#include <utility>

#include <turbojpeg.h>

#include "core/image/engine.h"
#include "core/image/jpeg_decompressor.h"
#include "core/raster/jpeg_decoder.h"
#include "core/raster/surface.h"

namespace tarnwick::raster::detail {
namespace {

using JpegDecoder = image::detail::JpegDecompressor;

// The same tests as the decoder's fast path, so that this path takes no file that the
// re-encoding path would have shown differently.
bool plainUprightJpeg(std::span<const std::uint8_t> bytes) {
  auto decoder = std::make_unique<JpegDecoder>();
  return readJpegHeader(*decoder, bytes) && takenByFastPath(*decoder) &&
         savedExifOrientation(decoder->cinfo) == 1;
}

// Flips then a clockwise turn, as one of the eight transforms of the square. Each is written
// as where the unit vectors x and y land, in screen coordinates (y down).
int transformOf(int rotation, bool flipHorizontal, bool flipVertical) {
  int xx = flipHorizontal ? -1 : 1, xy = 0;  // image of (1, 0)
  int yx = 0, yy = flipVertical ? -1 : 1;    // image of (0, 1)
  for (int turns = rotation / 90; turns > 0; --turns) {
    // A clockwise quarter turn takes (x, y) to (-y, x).
    xx = -std::exchange(xy, xx);
    yx = -std::exchange(yy, yx);
  }
  struct Entry {
    int xx, xy, yx, yy, op;
  };
  static constexpr Entry kTable[] = {
      {1, 0, 0, 1, TJXOP_NONE},      {-1, 0, 0, 1, TJXOP_HFLIP},       {1, 0, 0, -1, TJXOP_VFLIP},
      {-1, 0, 0, -1, TJXOP_ROT180},  {0, 1, -1, 0, TJXOP_ROT90},       {0, -1, 1, 0, TJXOP_ROT270},
      {0, 1, 1, 0, TJXOP_TRANSPOSE}, {0, -1, -1, 0, TJXOP_TRANSVERSE},
  };
  for (const Entry& e : kTable) {
    if (e.xx == xx && e.xy == xy && e.yx == yx && e.yy == yy) return e.op;
  }
  return TJXOP_NONE;  // not reached: the table holds all eight
}

struct TurboJpegHandle {
  tjhandle handle = tjInitTransform();
  ~TurboJpegHandle() {
    if (handle) tjDestroy(handle);
  }
  TurboJpegHandle() = default;
  TurboJpegHandle(const TurboJpegHandle&) = delete;
  TurboJpegHandle& operator=(const TurboJpegHandle&) = delete;
};

struct TurboJpegBuffer {
  unsigned char* data = nullptr;
  ~TurboJpegBuffer() { tjFree(data); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> losslessJpegTurn(std::span<const std::uint8_t> jpeg,
                                                          int rotation, bool flipHorizontal,
                                                          bool flipVertical) {
  if (rotation % 90 != 0 || rotation < 0 || rotation > 270 || !plainUprightJpeg(jpeg)) {
    return std::nullopt;
  }
  TurboJpegHandle transformer;
  if (!transformer.handle) return std::nullopt;
  tjtransform transform{};
  transform.op = transformOf(rotation, flipHorizontal, flipVertical);
  // PERFECT refuses partial edge blocks the transform would move instead of trimming them
  // (the size would change) or leaving them in place (the edge would be wrong).
  transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
  TurboJpegBuffer out;
  unsigned long size = 0;
  if (tjTransform(transformer.handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), 1,
                  &out.data, &size, &transform, TJFLAG_STOPONWARNING) != 0 ||
      !out.data || size == 0) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(out.data, out.data + size);
}

}  // namespace tarnwick::raster::detail
