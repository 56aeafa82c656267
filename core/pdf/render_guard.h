#pragma once
// Internal to core/pdf: what poppler would be asked to draw, measured before it draws.
//
// poppler_page_render offers no way to stop a page once started (no cancellation or abort
// callback reaches its content loop through the glib API, and cairo has no call that
// interrupts a drawing from another thread), so a deadline cannot stop the work. Instead a
// page is refused before rendering when the content walk (in the object model, each form
// parsed once) shows more executed operators than a bound, a tiling pattern whose cells
// would cover the page more than a bound times, or an image larger than the pixel limits or
// whose JPEG data declares a far larger frame than its dictionary.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/pdf/page_operations.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_renderer.h"

namespace tarnwick::pdf {

class RenderGuard {
 public:
  // The object model's reading of the document, which the renderer follows: a document it
  // refuses is not drawn (PdfEncryptedError for encryption, else PdfRenderError).
  static std::shared_ptr<RenderGuard> open(std::span<const std::uint8_t> bytes,
                                           const RenderLimits& limits);

  // The pages of the object model's reading.
  int pageCount() const { return pageCount_; }
  // Whether the stored page tree disagreed with its real pages (it was rebuilt).
  bool pageTreeRebuilt() const { return model_.pageTreeRebuilt(); }
  // The document as the object model reads it, written out (decrypted, page tree rebuilt),
  // for a renderer that should see exactly those pages.
  std::vector<std::uint8_t> rewritten();

  // Throws PdfRenderError when page pageNumber (from 1) of pageArea square points must not
  // be drawn. Thread-safe; each page is measured once.
  void checkPage(int pageNumber, double pageArea);

  // Each page's clockwise turn (0, 90, 180 or 270), in page order.
  std::vector<int> pageRotations();

 private:
  RenderGuard(PdfObjectModel model, const RenderLimits& limits);
  std::mutex mutex_;
  PdfObjectModel model_;
  int pageCount_ = 0;
  RenderLimits limits_;
  std::optional<ContentWalker> walker_;
  std::map<int, std::string> verdicts_;
};

}  // namespace tarnwick::pdf
