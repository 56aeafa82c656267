/*
 * Loads the written bytes again with the loader that suits the kept encryption, then compares page
 * counts.
 */
#include "core/pdf/written_pdf_check.h"

#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {

void requireWrittenPages(std::span<const std::uint8_t> written, int pages,
                         const std::optional<std::string>& keptEncryption) {
  if (pages < 1) throw PdfInputError(kNoPagesText);
  // No valid page count equals -1, so a failed load ends in the damage error below.
  int found = -1;
  try {
    if (!keptEncryption) {
      found = PdfObjectModel::loadInPlace(written).pageCount();
    } else if (keptEncryption->empty()) {
      found = PdfObjectModel::loadDecryptedInPlace(written).pageCount();
    } else {
      found = PdfObjectModel::loadWithPassword(written, *keptEncryption).pageCount();
    }
  } catch (const PdfEncryptedError&) {
    // Passed on unchanged, so unexpected encryption is not reported as damage.
    throw;
  } catch (const std::exception&) {
  }
  // The input read fine but the output does not: the input's damage reached the writing.
  if (found != pages) throw PdfInputError("This PDF is damaged and cannot be read");
}

}  // namespace tarnwick::pdf
