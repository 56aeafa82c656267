#include "core/pdf/split_pdf.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/output/naming.h"
#include "core/output/zip_writer.h"
#include "core/pdf/byte_stream.h"
#include "core/pdf/ordered_pipeline.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/spool_file.h"
#include "core/png/usable_cores.h"

namespace tarnwick::pdf {
namespace {

// Pages written at once, each thread on its own reading of the file (about 4 MiB each for
// a text manual). Measured on 675 and 1500 pages: past four threads the run gets slower,
// not faster (each page makes and tears down a whole document of the PDF library).
constexpr int kMaxSplitThreads = 4;
constexpr std::size_t kHeldBytes = 32u << 20;

// An empty ZIP would look like success.
PdfObjectModel loadSource(std::span<const std::uint8_t> pdf) {
  PdfObjectModel source = PdfObjectModel::loadInPlace(pdf);
  if (source.pageCount() == 0) throw PdfInputError(kNoPagesText);
  return source;
}

std::vector<std::uint8_t> singlePage(PdfObjectModel& source, int index) {
  PdfObjectModel single = PdfObjectModel::create();
  const int indices[] = {index};
  for (const auto& page : single.copyPages(source, indices)) single.addPage(page);
  return single.save();
}

struct PageFile {
  std::vector<std::uint8_t> bytes;
  std::exception_ptr error;
};

// Writes every page's PDF on several threads and hands them to `take` in page order
// (number from 1, total), on the calling thread.
void splitPages(std::span<const std::uint8_t> pdf,
                const std::function<void(int, int, std::vector<std::uint8_t>)>& take) {
  PdfObjectModel first = loadSource(pdf);
  const int total = first.pageCount();
  const int threads = std::clamp(std::min(usableCores(), total), 1, kMaxSplitThreads);
  OrderedPipeline<PageFile> pipeline(total, {threads * 2, kHeldBytes});
  PipelineThreads<PageFile> workers(pipeline);
  for (int t = 0; t < threads; ++t) {
    workers.start([&, t] {
      // Each thread reads the file on its own (qpdf documents are not shared across
      // threads); one that cannot leaves the pages to the others.
      std::optional<PdfObjectModel> own;
      if (t > 0) {
        try {
          own.emplace(loadSource(pdf));
        } catch (const std::exception&) {
          return;
        }
      }
      PdfObjectModel& source = own ? *own : first;
      while (int number = pipeline.take()) {
        PageFile f;
        try {
          f.bytes = singlePage(source, number - 1);
        } catch (...) {
          f.error = std::current_exception();
        }
        const std::size_t size = f.bytes.size();
        pipeline.put(number, std::move(f), size);
      }
    });
  }
  for (int number = 1; number <= total; ++number) {
    PageFile f = pipeline.get(number);
    if (f.error) std::rethrow_exception(f.error);
    take(number, total, std::move(f.bytes));
  }
}

}  // namespace

std::vector<std::vector<std::uint8_t>> splitPdf(std::span<const std::uint8_t> pdf,
                                                const PdfProgress& progress) {
  std::vector<std::vector<std::uint8_t>> out;
  splitPages(pdf, [&](int number, int total, std::vector<std::uint8_t> bytes) {
    out.push_back(std::move(bytes));
    progress.page(number, total);
  });
  return out;
}

PdfOutput splitPdfToZip(std::span<const std::uint8_t> pdf, std::string_view fileName,
                        const PdfProgress& progress,
                        const std::optional<std::filesystem::path>& spoolDirectory) {
  // Each page's PDF goes into the archive as soon as its turn comes; the archive is the
  // same as packing the list splitPdf returns.
  const std::string base = output::baseName(fileName);
  std::optional<SpoolFile> spool;
  ByteStream memory;
  if (spoolDirectory) spool.emplace(*spoolDirectory, ".zip");
  std::ostream& sink = spool ? static_cast<std::ostream&>(spool->stream()) : memory;
  output::ZipWriter zip(sink);
  int pages = 0;
  splitPages(pdf, [&](int number, int total, std::vector<std::uint8_t> bytes) {
    zip.add(base + "-page-" + std::to_string(number) + ".pdf", bytes);
    if (!sink) throw std::runtime_error("Writing the ZIP archive failed");
    progress.page(number, total);
    pages = total;
  });
  zip.finish();
  PdfOutput out;
  out.name = base + "-split.zip";
  out.mediaType = "application/zip";
  out.pageCount = pages;
  if (spool) {
    out.spoolPath = spool->release();
  } else {
    out.bytes = memory.take();
  }
  return out;
}

}  // namespace tarnwick::pdf
