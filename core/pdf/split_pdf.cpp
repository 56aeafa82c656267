#include "core/pdf/split_pdf.h"

#include <string>

#include "core/output/naming.h"
#include "core/output/zip_writer.h"
#include "core/pdf/byte_stream.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {
namespace {

// A page tree that is partly unreadable would split into fewer files than the document has
// pages, or none, and look like success.
PdfObjectModel loadSource(std::span<const std::uint8_t> pdf) {
  PdfObjectModel source = PdfObjectModel::load(pdf);
  if (source.pageListDamaged() || source.pageCount() == 0)
    throw PdfInputError("The PDF could not be read: its page list is damaged");
  return source;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> splitPdf(std::span<const std::uint8_t> pdf,
                                                const PdfProgress& progress) {
  PdfObjectModel source = loadSource(pdf);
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
  // Each page's PDF goes into the archive as soon as it is written; the archive is the
  // same as packing the list splitPdf returns.
  PdfObjectModel source = loadSource(pdf);
  const int total = source.pageCount();
  const std::string base = output::baseName(fileName);
  ByteStream memory;
  output::ZipWriter zip(memory);
  for (int i = 0; i < total; ++i) {
    PdfObjectModel single = PdfObjectModel::create();
    const int index[] = {i};
    for (const auto& page : single.copyPages(source, index)) single.addPage(page);
    zip.add(base + "-page-" + std::to_string(i + 1) + ".pdf", single.save());
    progress.page(i + 1, total);
  }
  zip.finish();
  PdfOutput out;
  out.name = base + "-split.zip";
  out.mediaType = "application/zip";
  out.pageCount = total;
  out.bytes = memory.take();
  return out;
}

}  // namespace tarnwick::pdf
