#pragma once
// What a PdfRenderer holds, shared by its opening (pdf_renderer.cpp) and its drawing
// (page_drawing.cpp), which alone needs cairo.
#include <memory>
#include <stdexcept>
#include <string>

#include <poppler.h>

#include "core/pdf/pdf_renderer.h"
#include "core/pdf/render_guard.h"

namespace tarnwick::pdf {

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

}  // namespace tarnwick::pdf
