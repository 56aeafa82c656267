#pragma once
// The filter chain of the drawing surface: the W3C Filter Effects shorthand functions
// brightness, contrast, saturate and hue-rotate, applied in that order to the stored
// (not linearised) colour components as 0..1 values of unpremultiplied pixels, each
// result clamped to 0..1; alpha is left alone.
#include "core/raster/surface.h"

namespace tarnwick::raster {

struct FilterChain {
  double brightness = 1;    // factor: 1 unchanged, 0 black
  double contrast = 1;      // factor: 1 unchanged, 0 mid-grey
  double saturate = 1;      // factor: 1 unchanged, 0 grey
  double hueRotateDeg = 0;  // degrees

  bool isIdentity() const;
};

// Applies the chain to every pixel of the surface in place.
void applyFilter(Surface& surface, const FilterChain& chain);

}  // namespace tarnwick::raster
