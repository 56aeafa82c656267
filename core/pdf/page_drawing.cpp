/*
 * Draws PDF pages onto raster surfaces with poppler and cairo. Both renderPageToRaster forms size
 * a surface from the viewport and hand the two to render; the second keeps the caller's surface
 * while the size stays the same.
 */
#include <cairo.h>

#include <optional>
#include <string>

#include "core/pdf/pdf_renderer_members.h"

namespace tarnwick::pdf {

void PdfRenderer::render(int pageNumber, const Viewport& viewport, raster::Surface& surface) const {
  auto page = m_->page(pageNumber);
  double w = 0, h = 0;
  poppler_page_get_size(page.get(), &w, &h);
  m_->guard->checkPage(pageNumber, w * h);
  cairo_t* cr = cairo_create(surface.cairoSurface());
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    throw PdfRenderError("Could not get a drawing context");
  }
  cairo_save(cr);
  // SOURCE overwrites what a reused surface still holds, and the restore returns to normal
  // blending before the page is drawn.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_scale(cr, viewport.scale, viewport.scale);
  poppler_page_render(page.get(), cr);
  // Cairo keeps its first error in the context, so it must be read before the context is
  // destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface.cairoSurface());
  if (status != CAIRO_STATUS_SUCCESS)
    throw PdfRenderError(std::string("Drawing the page failed: ") + cairo_status_to_string(status));
}

namespace {

// The negated test also sends NaN to 1.
int rasterSide(double v) {
  // Guards the conversion: a huge page must reach the surface limit check, not overflow.
  if (!(v >= 1)) return 1;
  if (v > 2e9) return 2'000'000'000;
  return static_cast<int>(v);
}

}  // namespace

raster::Surface renderPageToRaster(const PdfRenderer& document, int pageNumber, double scale) {
  const Viewport vp = document.viewport(pageNumber, scale);
  raster::Surface surface(rasterSide(vp.width), rasterSide(vp.height));
  document.render(pageNumber, vp, surface);
  return surface;
}

void renderPageToRaster(const PdfRenderer& document, int pageNumber, double scale,
                        std::optional<raster::Surface>& reuse) {
  const Viewport vp = document.viewport(pageNumber, scale);
  const int w = rasterSide(vp.width), h = rasterSide(vp.height);
  if (!reuse || reuse->width() != w || reuse->height() != h) {
    // The old surface is freed first, so two large ones are never held together.
    reuse.reset();
    reuse.emplace(w, h);
  }
  document.render(pageNumber, vp, *reuse);
}

}  // namespace tarnwick::pdf
