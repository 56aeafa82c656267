#include "core/pdf/merge_pdfs.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {

std::vector<std::uint8_t> mergePdfs(std::span<const std::span<const std::uint8_t>> sources,
                                    int* pageCount, const PdfProgress& progress) {
  if (sources.size() < 2) throw std::invalid_argument("At least 2 PDF files are required to merge");
  PdfObjectModel merged = PdfObjectModel::create();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Copying objects "as stored" from an encrypted source would write its encrypted
    // strings and streams into an unencrypted file, so every source is decrypted first.
    std::optional<PdfObjectModel> source;
    try {
      source.emplace(PdfObjectModel::loadDecrypted(sources[i]));
    } catch (const PdfEncryptedError&) {
      throw PdfEncryptedError("PDF " + std::to_string(i + 1) +
                              " is protected by a password; remove the password first");
    }
    const auto indices = source->pageIndices();
    for (const auto& page : merged.copyPages(*source, indices)) merged.addPage(page);
    progress.page(static_cast<int>(i + 1), static_cast<int>(sources.size()));
  }
  if (pageCount) *pageCount = merged.pageCount();
  return merged.save();
}

}  // namespace tarnwick::pdf
