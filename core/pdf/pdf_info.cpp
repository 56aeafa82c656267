/*
 * Combines two separate readings of the same bytes; a page count that throws ends the report
 * first.
 */
#include "core/pdf/pdf_info.h"

#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_to_images.h"

namespace tarnwick::pdf {

PdfInfo pdfInfo(std::span<const std::uint8_t> pdf) {
  PdfInfo info;
  info.pageCount = pdfPageCount(pdf);
  info.encrypted = checkPdfProtection(pdf);
  return info;
}

}  // namespace tarnwick::pdf
