#pragma once
// Small renders of a PDF's pages for choosing pages: JPEG data URLs handed over one by one
// in page order as soon as each is ready, drawn on several threads the way PDF to images
// draws (one renderer document a thread, memory bounded by render_budget.h).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::pdf {

struct PdfThumbnail {
  int page = 0;  // from 1
  int pageCount = 0;
  double width = 0;  // the page as shown (its /Rotate applied), in points
  double height = 0;
  int rotation = 0;  // the page's /Rotate: 0, 90, 180 or 270
  // "data:image/jpeg;base64,..." of the page drawn `width` pixels wide, rotation applied;
  // empty for a page that cannot be drawn (too complex, damaged), so the others still come.
  std::string image;
};

struct PdfThumbnailOptions {
  int width = 160;       // pixels, 32 to 512
  std::string pages;     // a page range (page_ranges.h); empty for every page
  std::string password;  // for a document that needs one
  int threads = 0;       // 0: as many as the cores and the memory budget allow
};

// Calls `take` on the calling thread for each chosen page in order and returns the
// document's page count. Throws PdfEncryptedError when a password is needed or wrong,
// std::invalid_argument for a bad range, the renderer's text for an unreadable file.
int pdfThumbnails(std::span<const std::uint8_t> pdf, const PdfThumbnailOptions& options,
                  const std::function<void(const PdfThumbnail&)>& take);

}  // namespace tarnwick::pdf
