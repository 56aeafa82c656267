#pragma once
// How many frames a file holds, from its structure alone (nothing is decoded): the frames of
// a GIF or animated WebP, the pages of a TIFF.
#include <cstddef>
#include <cstdint>

#include "core/image/encoded_image.h"

namespace tarnwick::image {

enum class FrameKind {
  Single,     // one image, or a format whose further images are not frames (ICO, PSD)
  Animation,  // GIF, WebP: frames drawn one over another on one canvas
  Pages,      // TIFF: independent pages
};

struct FrameLayout {
  FrameKind kind = FrameKind::Single;
  std::size_t frames = 1;  // at least 1; counting stops at kMaxCountedFrames
  // Pixels that every frame decoded at the canvas size (or its own, when larger) takes in
  // all, as the headers declare them: what keeping every frame costs before any is decoded.
  std::uint64_t pixels = 0;
};

inline constexpr std::size_t kMaxCountedFrames = 100'000;

// A damaged file counts the frames found before the damage (at least 1).
FrameLayout frameLayout(ImageBytes bytes);

// Refuses a TIFF whose directory chain is longer than the engine's frame limit, walking no
// further than one past it: the engine would otherwise read every directory, whichever page
// it is asked for. Other files pass. Throws ImageError.
void refuseTooManyPages(ImageBytes bytes);

}  // namespace tarnwick::image
