/*
 * Turns the chosen pages of a PDF into one image or a ZIP of images. The options are checked
 * first, then the document is opened and the page numbers are listed; a job is a 1-based position
 * in that list. Worker threads run convertPage for the jobs, while the calling thread takes the
 * results in job order, replays their log lines and stops at the first error. The workers do not
 * touch the progress object, so pages that finish out of order still report in order.
 */
#include "core/pdf/pdf_to_images.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/output/naming.h"
#include "core/output/zip_writer.h"
#include "core/pdf/byte_stream.h"
#include "core/pdf/encode_page_image.h"
#include "core/pdf/page_ranges.h"
#include "core/pdf/page_threads.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/spool_file.h"

namespace tarnwick::pdf {
namespace {

const std::string kPrefix = "[PDF Converter] ";

// What a worker hands to the calling thread. Log lines wait here until the page's turn comes; when
// error is set, bytes is not used.
struct PageResult {
  std::vector<LogLine> lines;
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error;
};

std::string numberText(int n) { return std::to_string(n); }

// Renders and encodes one page; never throws, failures land in the result.
PageResult convertPage(const PdfRenderer& doc, int number, const PdfToImagesOptions& options,
                       bool single, std::optional<raster::Surface>& raster) {
  PageResult r;
  r.lines.push_back({LogLevel::Info, kPrefix + "Rendering page " + numberText(number) + "..."});
  try {
    renderPageToRaster(doc, number, options.scale, raster);
  } catch (const std::exception& e) {
    r.lines.push_back({LogLevel::Error,
                       kPrefix + "Failed to render page " + numberText(number) + ": " + e.what()});
    r.error = "Failed to render page " + numberText(number) + ": " + e.what();
    return r;
  }
  r.lines.push_back(
      {LogLevel::Info, kPrefix + "Page " + numberText(number) + " rendered successfully"});
  if (single)
    r.lines.push_back(
        {LogLevel::Info, kPrefix + "Single page conversion, downloading directly..."});
  try {
    // The dereference relies on the render above having left a surface in raster, which is why a
    // failed render returns early.
    r.bytes = encodePageImage(*raster, options.format, r.lines);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

void emit(const PdfProgress& progress, const std::vector<LogLine>& lines) {
  for (const auto& l : lines) progress.log(l.level, l.message);
}

}  // namespace

PdfOutput pdfToImages(std::span<const std::uint8_t> pdf, std::string_view fileName,
                      const PdfToImagesOptions& options, const PdfProgress& progress) {
  const std::optional<std::string_view> mediaType = pageImageMediaType(options.format);
  if (!mediaType) throw std::invalid_argument("Unsupported image format: " + options.format);
  // NaN compares false with both bounds, so it needs the finiteness test.
  if (!std::isfinite(options.scale) || options.scale < 1 || options.scale > 4)
    throw std::invalid_argument("The scale must be between 1 and 4");

  PdfRenderer document = PdfRenderer::open(pdf);
  std::vector<int> numbers;  // the page of each job
  // A document without pages skips the range and asks for 0 pages in the other branch.
  if (!options.range.empty() && document.pageCount() > 0)
    numbers = chosenPages(options.range, document.pageCount());
  else
    numbers = chosenPages(
        "", options.firstPageOnly ? std::min(1, document.pageCount()) : document.pageCount());
  const int total = static_cast<int>(numbers.size());
  // With pages 3 and 7 chosen, job 1 is page 3 and job 2 is page 7.
  const auto pageOf = [&](int job) { return numbers[static_cast<std::size_t>(job - 1)]; };
  progress.info(kPrefix + "Converting " + numberText(total) + " page(s)...");
  // Must come before pageOf(1) below, which would read past the end of an empty list.
  if (total == 0) throw std::runtime_error("The PDF has no pages");
  const std::string base = output::baseName(fileName);
  const bool single = total == 1;
  if (!single) progress.info(kPrefix + "Multiple pages detected, creating ZIP archive...");

  const Viewport firstPage = document.viewport(pageOf(1), options.scale);
  // Four bytes a pixel, judged by the first chosen page alone: a viewport of 1190 by 1684 gives
  // 8,015,840 bytes.
  const double rasterBytes = std::max(1.0, firstPage.width) * std::max(1.0, firstPage.height) * 4;
  const int threads = pageThreadCount(options.threads, total, rasterBytes);
  OrderedPipeline<PageResult> pipeline(total, {threads * 2, renderHeldBytes(threads)});
  // Declared after numbers, document and pipeline, so it is destroyed before them when an error
  // leaves this function early; the job lambda refers to numbers and options.
  PipelineThreads<PageResult> workers(pipeline);
  startPageThreads(
      workers, pipeline, document, threads,
      [&](const PdfRenderer& doc, int job, std::optional<raster::Surface>& raster) {
        return convertPage(doc, pageOf(job), options, single, raster);
      },
      [](const PageResult& r) { return r.bytes.size(); });

  PdfOutput out;
  if (single) {
    PageResult r = pipeline.get(1);
    emit(progress, r.lines);
    if (r.error) throw std::runtime_error(*r.error);
    progress.page(1, 1);
    // The name carries the page's own number, not the job's: page 5 chosen alone gives "-page-5".
    out.name = base + "-page-" + numberText(pageOf(1)) + "." + options.format;
    out.mediaType = std::string(*mediaType);
    out.bytes = std::move(r.bytes);
    out.pageCount = 1;
    return out;
  }

  std::optional<SpoolFile> spool;
  ByteStream memory;
  if (options.spoolDirectory) spool.emplace(*options.spoolDirectory, ".zip");
  std::ostream& sink = spool ? static_cast<std::ostream&>(spool->stream()) : memory;
  output::ZipWriter zip(sink);
  // Here number is the job: for pages 3 and 7 the entries are named 3 and 7, while progress
  // reports 1 of 2 and 2 of 2.
  for (int number = 1; number <= total; ++number) {
    PageResult r = pipeline.get(number);
    emit(progress, r.lines);
    if (r.error) throw std::runtime_error(*r.error);
    zip.add(base + "-page-" + numberText(pageOf(number)) + "." + options.format, r.bytes);
    if (!sink) throw std::runtime_error("Writing the ZIP archive failed");
    progress.page(number, total);
  }
  zip.finish();
  out.name = base + "-images.zip";
  out.pageCount = total;
  out.mediaType = "application/zip";
  if (spool) {
    out.spoolPath = spool->release();
  } else {
    out.bytes = memory.take();
  }
  return out;
}

}  // namespace tarnwick::pdf
