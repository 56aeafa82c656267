#pragma once
// An off-screen drawing surface: a premultiplied ARGB32 cairo image surface.
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <cairo.h>

namespace tarnwick::raster {

// Thrown when a surface would exceed kMaxSurfacePixels or cairo's side limit.
class SurfaceTooLargeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Largest surface, in pixels, that the program will allocate (512 MiB of ARGB32). A drawing
// tool holds two at once (source and result), so this keeps a worker under 1.5 GB.
inline constexpr std::int64_t kMaxSurfacePixels = 134'217'728;
inline constexpr int kMaxSurfaceSide = 32767;

class Surface {
 public:
  // A fully transparent surface. Throws SurfaceTooLargeError beyond the limits and
  // std::invalid_argument for a side below 1.
  Surface(int width, int height);
  ~Surface();
  Surface(Surface&&) noexcept;
  Surface& operator=(Surface&&) noexcept;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const;
  int height() const;
  cairo_surface_t* cairoSurface() const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace tarnwick::raster
