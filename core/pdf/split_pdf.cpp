#include "core/pdf/split_pdf.h"

#include <sstream>
#include <string>

#include "core/output/naming.h"
#include "core/output/zip_writer.h"
#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {

std::vector<std::vector<std::uint8_t>> splitPdf(std::span<const std::uint8_t> pdf,
                                                const PdfProgress& progress) {
  PdfObjectModel source = PdfObjectModel::load(pdf);
  const int total = source.pageCount();
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) {
    PdfObjectModel single = PdfObjectModel::create();
    const int index[] = {i};
    for (const auto& page : single.copyPages(source, index)) single.addPage(page);
    out.push_back(single.save());
    progress.page(i + 1, total);
  }
  return out;
}

PdfOutput splitPdfToZip(std::span<const std::uint8_t> pdf, std::string_view fileName,
                        const PdfProgress& progress) {
  const auto pages = splitPdf(pdf, progress);
  const std::string base = output::baseName(fileName);
  std::ostringstream memory;
  output::ZipWriter zip(memory);
  for (std::size_t i = 0; i < pages.size(); ++i)
    zip.add(base + "-page-" + std::to_string(i + 1) + ".pdf", pages[i]);
  zip.finish();
  PdfOutput out;
  out.name = base + "-split.zip";
  out.mediaType = "application/zip";
  out.pageCount = static_cast<int>(pages.size());
  const std::string s = std::move(memory).str();
  out.bytes.assign(s.begin(), s.end());
  return out;
}

}  // namespace tarnwick::pdf
