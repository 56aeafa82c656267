#include "core/pdf/pdf_renderer.h"

#include <string>

#include "core/pdf/pdf_renderer_members.h"
#include "core/pdf/pdf_to_images.h"

namespace tarnwick::pdf {
namespace {

DocumentPtr openDocument(GBytes* bytes) {
  GError* error = nullptr;
  PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
  if (!doc) {
    // poppler's own texts speak of its parser; the user gets a sentence about the file.
    const bool encrypted =
        error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
    // The domain and code are read above because the error is gone after this call.
    if (error) g_error_free(error);
    if (encrypted) throw PdfEncryptedError("The PDF is protected by a password");
    throw PdfRenderError("The file is damaged or is not a PDF");
  }
  return DocumentPtr(doc);
}

}  // namespace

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

// The document's page count, as drawing finds it (the fallback for files whose structure
// cannot be read without the renderer's repairs).
int pdfPageCount(std::span<const std::uint8_t> pdf) { return PdfRenderer::open(pdf).pageCount(); }

}  // namespace tarnwick::pdf
