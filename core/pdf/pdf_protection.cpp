/*
 * Tells an encrypted PDF from a plain one by whether a plain load throws PdfEncryptedError, and
 * unlocks one by loading it with the password, saving it, and checking the saved bytes before they
 * are returned.
 */
#include "core/pdf/pdf_protection.h"

#include <stdexcept>
#include <string>

#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/written_pdf_check.h"

namespace tarnwick::pdf {

bool checkPdfProtection(std::span<const std::uint8_t> pdf) {
  try {
    PdfObjectModel::load(pdf);
    return false;
  } catch (const PdfEncryptedError&) {
    return true;
  }
}

std::vector<std::uint8_t> unlockPdf(std::span<const std::uint8_t> pdf, std::string_view password) {
  PdfObjectModel document = PdfObjectModel::loadWithPassword(pdf, password);
  // Counted before saving, so the written copy is held against the source's own number of pages.
  const int pages = document.pageCount();
  if (pages == 0) throw PdfInputError(kNoPagesText);
  std::vector<std::uint8_t> saved = document.save();
  try {
    requireWrittenPages(saved, pages);
  } catch (const PdfEncryptedError&) {
    throw PdfEncryptedError("PDF password required");
  }
  return saved;
}

}  // namespace tarnwick::pdf
