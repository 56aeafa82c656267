#pragma once
// A PDF opened for drawing, through poppler-glib onto cairo surfaces.
//
// Pages are numbered from 1. One PdfRenderer must be used by one thread at a time; for
// parallel rendering, give each thread its own reopen() of the document (the file's bytes
// are shared, not copied).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/render_budget.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {

// The renderer's own failure text (not a PDF, damaged beyond repair, needs a password).
class PdfRenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A page's size at a scale in (fractional) pixels: the visible box in points, after the
// page's rotation (90 and 270 swap width and height), times the scale.
struct Viewport {
  double width = 0;
  double height = 0;
  double scale = 1;
};

// Work one page may ask of the renderer; a page beyond them is refused before drawing
// (PdfRenderError) instead of running without end.
struct RenderLimits {
  std::int64_t maxOperators = 20'000'000;          // executed, forms counted per painting
  double maxPatternCells = 500'000;                // overlapping pattern cells covering the page
  std::int64_t maxParsedOperators = 5'000'000;     // parsing work of measuring one page
  std::int64_t maxStreamBytes = 64 * 1024 * 1024;  // one decoded content stream, or /Contents
  // Every use counted (render_budget.h gives the figures they were chosen from).
  std::int64_t maxImagePaints = kMaxPageImagePaints;    // images painted
  std::int64_t maxImagePixels = kMaxPageImagePixels;    // image samples painted
  std::int64_t maxContentBytes = kMaxPageContentBytes;  // decoded content parsed while drawing
  std::int64_t maxStateDepth = kMaxPageStateDepth;      // nested saved graphics states
};

class RenderGuard;

class PdfRenderer {
 public:
  // Opens without a password: a document encrypted with an empty user password opens, one
  // that needs a password throws PdfEncryptedError; a page tree nested too deep and a
  // damaged file throw PdfRenderError. The pages are those of PdfObjectModel's reading of
  // the same bytes (a rebuilt page tree is drawn from the model's writing of it).
  static PdfRenderer open(std::span<const std::uint8_t> bytes, const RenderLimits& limits = {});

  PdfRenderer(PdfRenderer&&) noexcept;
  PdfRenderer& operator=(PdfRenderer&&) noexcept;
  ~PdfRenderer();

  // Another handle on the same bytes for use on another thread.
  PdfRenderer reopen() const;

  int pageCount() const;

  // Each page's clockwise turn (its /Rotate: 0, 90, 180 or 270), in page order.
  std::vector<int> pageRotations() const;

  // Throws std::out_of_range for a page number outside 1..pageCount().
  Viewport viewport(int pageNumber, double scale) const;

  // Fills the surface opaque white, then draws the page through the viewport's transform
  // for display (annotation appearances drawn). Throws PdfRenderError on failure and for
  // a page beyond the RenderLimits (nothing drawn then).
  void render(int pageNumber, const Viewport& viewport, raster::Surface& surface) const;

 private:
  struct Members;
  explicit PdfRenderer(std::unique_ptr<Members> m);
  std::unique_ptr<Members> m_;
};

// The page drawn onto a new raster of the viewport's size truncated toward zero (at least
// 1 x 1). Throws raster::SurfaceTooLargeError when the raster would exceed the surface limits.
raster::Surface renderPageToRaster(const PdfRenderer& document, int pageNumber, double scale);

// The same, drawing into `reuse` when it already has the raster's size (a long run of
// same-size pages then allocates one raster per thread instead of one per page).
void renderPageToRaster(const PdfRenderer& document, int pageNumber, double scale,
                        std::optional<raster::Surface>& reuse);

}  // namespace tarnwick::pdf
