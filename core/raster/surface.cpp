/*
 * Owns one cairo image surface: the constructor checks the size and allocates, moves hand the
 * pointer over, and the destructor releases it. A moved-from Surface holds null and reports 0 x 0.
 */
#include "core/raster/surface.h"

#include <string>
#include <utility>

namespace tarnwick::raster {

Surface::Surface(int width, int height) {
  if (width < 1 || height < 1) {
    throw std::invalid_argument("Invalid surface size " + std::to_string(width) + " x " +
                                std::to_string(height));
  }
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      std::int64_t(width) * height > kMaxSurfacePixels) {
    throw SurfaceTooLargeError("The image is too large to draw (" + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels)");
  }
  // cairo image surfaces start zeroed: fully transparent.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // On failure cairo returns an error surface rather than null. It is released here because the
  // destructor does not run for a constructor that throws.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    throw SurfaceTooLargeError("Not enough memory for a " + std::to_string(width) + " x " +
                               std::to_string(height) + " surface");
  }
}

Surface::~Surface() {
  if (surface_) cairo_surface_destroy(surface_);
}

Surface::Surface(Surface&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

Surface& Surface::operator=(Surface&& other) noexcept {
  // Without this test a self-move would destroy the surface and then keep the dead pointer.
  if (this != &other) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
  }
  return *this;
}

int Surface::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Surface::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }
// The pointer stays owned by this object, so callers must not destroy it or use it after the
// Surface is gone.
cairo_surface_t* Surface::cairoSurface() const { return surface_; }

}  // namespace tarnwick::raster
