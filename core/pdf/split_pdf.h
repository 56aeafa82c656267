#pragma once
// Split PDF: one single-page PDF per page, in page order, packed as
// baseName + "-page-" + number + ".pdf" into baseName + "-split.zip" (names not sanitised).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

// Each page's own document carries its inherited size, rotation and resources and every
// object it uses. An encrypted source (any password, the empty one included) is refused
// with PdfEncryptedError. Pages are written on several threads, each reading the file on
// its own; the results and the progress calls come in page order.
std::vector<std::vector<std::uint8_t>> splitPdf(std::span<const std::uint8_t> pdf,
                                                const PdfProgress& progress = {});

// splitPdf packed into the archive, which is spooled to a private file in `spoolDirectory`
// when one is given (only a few pages are held in memory then), else kept in memory.
PdfOutput splitPdfToZip(std::span<const std::uint8_t> pdf, std::string_view fileName,
                        const PdfProgress& progress = {},
                        const std::optional<std::filesystem::path>& spoolDirectory = {});

}  // namespace tarnwick::pdf
