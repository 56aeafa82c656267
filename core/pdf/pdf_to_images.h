#pragma once
// PDF to images: every page (or the first) rendered at a scale and encoded in one of the six
// formats; one page gives the image itself, several give a ZIP of them in page order.
//
// Names are not sanitised: baseName + "-page-" + number + "." + format, and for several
// pages the archive baseName + "-images.zip".
//
// Pages are rendered and encoded on several threads (one renderer document per thread, on
// every usable core while each thread's page fits a fixed memory budget, see
// render_budget.h), each page encoded right after it is drawn; outputs, their order and the
// log lines come out exactly as a one-page-at-a-time run gives them. Memory does not grow
// with the page count: finished pages wait for the in-order writer within a byte budget and
// go straight into the archive, which can be spooled to a private file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

struct PdfToImagesOptions {
  std::string format = "png";  // a value of pdfImageFormats()
  double scale = 2;            // 1 to 4
  bool firstPageOnly = false;
  // A page range (page_ranges.h); when given it wins over firstPageOnly, and the outputs
  // keep the pages' own numbers.
  std::string range;
  // Where a ZIP is spooled; an empty path keeps it in memory.
  std::optional<std::filesystem::path> spoolDirectory;
  // 0: as many as the memory budget allows, at most one per usable core.
  int threads = 0;
};

// Throws std::invalid_argument for a bad format or scale, otherwise the failure's message:
// the renderer's text when the document cannot be opened, "Failed to render page N: ..."
// for a page, "Failed to convert canvas to blob. Unsupported format: ..." for an encoding.
PdfOutput pdfToImages(std::span<const std::uint8_t> pdf, std::string_view fileName,
                      const PdfToImagesOptions& options, const PdfProgress& progress = {});

// The page count the view shows when it opens (the renderer's own count).
int pdfPageCount(std::span<const std::uint8_t> pdf);

}  // namespace tarnwick::pdf
