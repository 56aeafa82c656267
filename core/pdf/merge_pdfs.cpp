#include "core/pdf/merge_pdfs.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {
namespace {

// A reader's sentence about "the PDF" becomes the reason after "PDF n could not be read: ".
std::string readReason(std::string text) {
  const std::string prefix = "The PDF could not be read: ";
  if (text.rfind(prefix, 0) == 0) return text.substr(prefix.size());
  if (text.rfind("The ", 0) == 0) text[0] = 't';
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::vector<std::uint8_t> mergePdfs(std::span<const std::span<const std::uint8_t>> sources,
                                    int* pageCount, const PdfProgress& progress) {
  if (sources.size() < 2) throw std::invalid_argument("At least 2 PDF files are required to merge");
  PdfObjectModel merged = PdfObjectModel::create();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Copying objects "as stored" from an encrypted source would write its encrypted
    // strings and streams into an unencrypted file, so every source is decrypted first.
    const std::string which = "PDF " + std::to_string(i + 1);
    std::optional<PdfObjectModel> source;
    try {
      source.emplace(PdfObjectModel::loadDecrypted(sources[i]));
    } catch (const PdfEncryptedError&) {
      throw PdfEncryptedError(which + " is protected by a password; remove the password first");
    } catch (const std::exception& e) {
      throw PdfInputError(which + " could not be read: " + readReason(e.what()));
    }
    try {
      // A partly unreadable page tree would silently lose that file's pages.
      if (source->pageListDamaged() || source->pageCount() == 0)
        throw PdfInputError("its page list is damaged");
      const auto indices = source->pageIndices();
      for (const auto& page : merged.copyPages(*source, indices)) merged.addPage(page);
    } catch (const std::exception& e) {
      throw PdfInputError(which + " could not be read: " + readReason(e.what()));
    }
    progress.page(static_cast<int>(i + 1), static_cast<int>(sources.size()));
  }
  if (pageCount) *pageCount = merged.pageCount();
  return merged.save();
}

}  // namespace tarnwick::pdf
