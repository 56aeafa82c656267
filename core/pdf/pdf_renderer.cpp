#include "core/pdf/pdf_renderer.h"

#include <string>

#include <cairo.h>
#include <poppler.h>

#include "core/pdf/render_guard.h"

namespace tarnwick::pdf {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using DocumentPtr = std::unique_ptr<PopplerDocument, GObjectUnref>;
using PagePtr = std::unique_ptr<PopplerPage, GObjectUnref>;
using BytesPtr = std::shared_ptr<GBytes>;

DocumentPtr openDocument(GBytes* bytes) {
  GError* error = nullptr;
  PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
  if (!doc) {
    // poppler's own texts speak of its parser; the user gets a sentence about the file.
    const bool encrypted =
        error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
    if (error) g_error_free(error);
    if (encrypted) throw PdfEncryptedError("The PDF is protected by a password");
    throw PdfRenderError("The file is damaged or is not a PDF");
  }
  return DocumentPtr(doc);
}

}  // namespace

struct PdfRenderer::Members {
  BytesPtr bytes;
  std::shared_ptr<RenderGuard> guard;  // shared by reopened handles
  DocumentPtr document;
  int pageCount = 0;

  PagePtr page(int number) const {
    if (number < 1 || number > pageCount)
      throw std::out_of_range("page " + std::to_string(number) + " is outside the document");
    PopplerPage* p = poppler_document_get_page(document.get(), number - 1);
    if (!p) throw PdfRenderError("Failed to read page " + std::to_string(number));
    return PagePtr(p);
  }
};

PdfRenderer::PdfRenderer(std::unique_ptr<Members> m) : m_(std::move(m)) {}
PdfRenderer::PdfRenderer(PdfRenderer&&) noexcept = default;
PdfRenderer& PdfRenderer::operator=(PdfRenderer&&) noexcept = default;
PdfRenderer::~PdfRenderer() = default;

PdfRenderer PdfRenderer::open(std::span<const std::uint8_t> bytes, const RenderLimits& limits) {
  if (bytes.empty()) throw PdfRenderError("The PDF file is empty");
  auto m = std::make_unique<Members>();
  // The pages are the object model's: poppler trusts /Count and takes any leaf for a page,
  // so when the tree had to be rebuilt, or poppler still counts otherwise, it draws the
  // model's own writing of the document.
  m->guard = RenderGuard::open(bytes, limits);
  const int pages = m->guard->pageCount();
  if (pages == 0) {
    m->pageCount = 0;
    return PdfRenderer(std::move(m));
  }
  auto useBytes = [&](std::span<const std::uint8_t> b) {
    m->document.reset();
    m->bytes = BytesPtr(g_bytes_new(b.data(), b.size()), GBytesUnref{});
    m->document = openDocument(m->bytes.get());
    m->pageCount = poppler_document_get_n_pages(m->document.get());
  };
  if (m->guard->pageTreeRebuilt()) {
    useBytes(m->guard->rewritten());
  } else {
    useBytes(bytes);
    if (m->pageCount != pages) useBytes(m->guard->rewritten());
  }
  if (m->pageCount != pages) throw PdfRenderError("This PDF is damaged and cannot be read");
  // Later readings of the guard read the bytes poppler draws, in place: the same pages.
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(m->bytes.get(), &size));
  m->guard->measureFrom(m->bytes, {data, size});
  return PdfRenderer(std::move(m));
}

PdfRenderer PdfRenderer::reopen() const {
  auto m = std::make_unique<Members>();
  m->bytes = m_->bytes;
  m->guard = m_->guard;
  if (!m->bytes) return PdfRenderer(std::move(m));  // no pages, nothing to draw
  m->document = openDocument(m->bytes.get());
  m->pageCount = poppler_document_get_n_pages(m->document.get());
  return PdfRenderer(std::move(m));
}

int PdfRenderer::pageCount() const { return m_->pageCount; }

std::vector<int> PdfRenderer::pageRotations() const {
  if (m_->pageCount == 0) return {};
  return m_->guard->pageRotations();
}

Viewport PdfRenderer::viewport(int pageNumber, double scale) const {
  auto page = m_->page(pageNumber);
  double w = 0, h = 0;
  // poppler reports the crop box with the page's rotation applied.
  poppler_page_get_size(page.get(), &w, &h);
  return Viewport{w * scale, h * scale, scale};
}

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
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_scale(cr, viewport.scale, viewport.scale);
  poppler_page_render(page.get(), cr);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface.cairoSurface());
  if (status != CAIRO_STATUS_SUCCESS)
    throw PdfRenderError(std::string("Drawing the page failed: ") + cairo_status_to_string(status));
}

namespace {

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
    reuse.reset();
    reuse.emplace(w, h);
  }
  document.render(pageNumber, vp, *reuse);
}

}  // namespace tarnwick::pdf
