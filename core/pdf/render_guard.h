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
//
// Pages are measured on several threads at once, each on a reading of its own (the object
// model caches what it parses, and parsing is a third of a small page's work), as many
// readings as fit kReadingsBudget by what the first one took to load. A reading that loads
// cheaply is put away after kPagesPerReading pages, so what the readings cache does not grow
// with the page count; one that does not (qpdf parses every object of the object streams
// holding the pages, 170 MB for the 2415 pages of R's reference manual) is kept.
#include <condition_variable>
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

inline constexpr std::size_t kReadingsBudget = 8u << 20;
// A reading that loads in less than this is loaded afresh after kPagesPerReading pages.
inline constexpr std::size_t kRecycledReadingBytes = 8u << 20;

class RenderGuard {
 public:
  // The object model's reading of the document, which the renderer follows: a document it
  // refuses is not drawn (PdfEncryptedError for encryption, else PdfRenderError).
  static std::shared_ptr<RenderGuard> open(std::span<const std::uint8_t> bytes,
                                           const RenderLimits& limits);
  ~RenderGuard();

  // The pages of the object model's reading.
  int pageCount() const { return pageCount_; }
  // Whether the stored page tree disagreed with its real pages (it was rebuilt).
  bool pageTreeRebuilt() const { return pageTreeRebuilt_; }
  // The document as the object model reads it, written out (decrypted, page tree rebuilt),
  // for a renderer that should see exactly those pages. Only before measureFrom.
  std::vector<std::uint8_t> rewritten();

  // From now on pages are measured on readings of `bytes` (the same pages as the object
  // model's reading, e.g. rewritten()), which `owner` keeps alive. The first reading is the
  // object model itself.
  void measureFrom(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);

  // Throws PdfRenderError when page pageNumber (from 1) of pageArea square points must not
  // be drawn. Thread-safe; each page is measured once.
  void checkPage(int pageNumber, double pageArea);

  // Each page's clockwise turn (0, 90, 180 or 270), in page order.
  std::vector<int> pageRotations();

 private:
  struct Reading;
  RenderGuard(PdfObjectModel model, const RenderLimits& limits);
  std::unique_ptr<Reading> takeReading(int pageNumber, std::unique_lock<std::mutex>& lock);
  std::string measure(Reading& reading, int pageNumber, double pageArea) const;

  std::mutex mutex_;
  std::condition_variable readingFree_;
  std::optional<PdfObjectModel> model_;  // until it becomes the first reading
  bool pageTreeRebuilt_ = false;
  int pageCount_ = 0;
  RenderLimits limits_;
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  std::size_t readingBytes_ = 0;  // what loading the object model took
  int readingLimit_ = 1;
  bool recycle_ = false;
  int readingsOpen_ = 0;
  std::vector<std::unique_ptr<Reading>> freeReadings_;
  std::map<int, std::string> verdicts_;
};

}  // namespace tarnwick::pdf
