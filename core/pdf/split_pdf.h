#pragma once
// Split PDF: the document cut into parts packed into baseName + "-split.zip". By default
// every page is a part, baseName + "-page-" + number + ".pdf" (names not sanitised); the
// other ways of cutting name parts by their pages (baseName + "-pages-1-3.pdf", or
// "-page-5.pdf" for one page) or by bookmark titles (baseName + "-" + the title sanitised,
// made unique with "-2", "-3"...).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

enum class SplitMode {
  Pages,      // every page alone
  Ranges,     // one part per range of `ranges` ("1-3, 5, 8-"; no page in two ranges)
  Every,      // `every` pages a part, the last one what is left
  Bookmarks,  // from each top-level bookmark's page to the next one's (pages before the
              // first bookmark are a part of their own, named by its pages)
  Size,       // as many pages a part as keep it within maxSizeMb (a page larger than that
              // alone is still a part of its own)
};

struct SplitChoice {
  SplitMode mode = SplitMode::Pages;
  std::string ranges;
  int every = 1;
  double maxSizeMb = 10;
};

// Each page's own document carries its inherited size, rotation and resources and every
// object it uses. An encrypted source (any password, the empty one included) is refused
// with PdfEncryptedError. One reading of the file serves the whole run: several threads
// take turns copying parts out of it and write them side by side; the results and the
// progress calls come in page order.
std::vector<std::vector<std::uint8_t>> splitPdf(std::span<const std::uint8_t> pdf,
                                                const PdfProgress& progress = {});

// The parts packed into the archive, which is spooled to a private file in `spoolDirectory`
// when one is given (only a few parts are held in memory then), else kept in memory.
// progress.page counts parts written. A bad range throws std::invalid_argument with the
// sentence of page_ranges.h; a document without top-level bookmarks, for Bookmarks,
// PdfInputError.
PdfOutput splitPdfToZip(std::span<const std::uint8_t> pdf, std::string_view fileName,
                        const PdfProgress& progress = {},
                        const std::optional<std::filesystem::path>& spoolDirectory = {},
                        const SplitChoice& choice = {});

}  // namespace tarnwick::pdf
