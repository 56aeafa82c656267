#include "core/pdf/pdf_to_images.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/output/naming.h"
#include "core/output/zip_writer.h"
#include "core/pdf/byte_stream.h"
#include "core/pdf/encode_page_image.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/spool_file.h"

namespace tarnwick::pdf {
namespace {

const std::string kPrefix = "[PDF Converter] ";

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
    r.bytes = encodePageImage(*raster, options.format, r.lines);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

// Hands out page numbers to the threads and gives the finished pages back in order, keeping
// at most `window` pages ahead of the one the caller waits for.
class PagePipeline {
 public:
  PagePipeline(int total, int window) : total_(total), window_(window) {}

  // For the threads: the next page to do, or 0 when there is none (or the run stopped).
  int take() {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return stopped_ || next_ > total_ || next_ < emitted_ + 1 + window_; });
    if (stopped_ || next_ > total_) return 0;
    return next_++;
  }
  void put(int number, PageResult result) {
    {
      std::lock_guard lock(mutex_);
      done_.emplace(number, std::move(result));
    }
    ready_.notify_all();
  }
  // For the caller: page `number`'s result, waiting for it.
  PageResult get(int number) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return done_.count(number) > 0; });
    PageResult r = std::move(done_.at(number));
    done_.erase(number);
    emitted_ = number;
    lock.unlock();
    space_.notify_all();
    return r;
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    space_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable space_, ready_;
  std::map<int, PageResult> done_;
  const int total_;
  const int window_;
  int next_ = 1;
  int emitted_ = 0;
  bool stopped_ = false;
};

// Each extra thread holds its own raster and encoder buffers (about 1.4 times the raster)
// and its own renderer document (about 3 MiB). Extra threads are allowed while together they
// add no more than half of what a one-page run takes (about 24 MiB of libraries plus one
// raster), so memory stays within 1.5 times the one-page figure and does not grow with the
// page count: a Letter page at scale 1 runs on 3 threads, at scale 2 on 2, at scale 4 on 1.
int threadCount(const PdfToImagesOptions& options, int pages, double rasterBytes) {
  int n = options.threads;
  if (n <= 0) {
    const int cores = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    constexpr double kMiB = 1024.0 * 1024.0;
    const double budget = 0.5 * (24 * kMiB + rasterBytes);
    const int extra = static_cast<int>(budget / (3 * kMiB + 1.4 * rasterBytes));
    n = std::clamp(1 + extra, 1, cores);
  }
  return std::clamp(n, 1, std::max(pages, 1));
}

void emit(const PdfProgress& progress, const std::vector<LogLine>& lines) {
  for (const auto& l : lines) progress.log(l.level, l.message);
}

}  // namespace

int pdfPageCount(std::span<const std::uint8_t> pdf) { return PdfRenderer::open(pdf).pageCount(); }

PdfOutput pdfToImages(std::span<const std::uint8_t> pdf, std::string_view fileName,
                      const PdfToImagesOptions& options, const PdfProgress& progress) {
  const std::optional<std::string_view> mediaType = pageImageMediaType(options.format);
  if (!mediaType) throw std::invalid_argument("Unsupported image format: " + options.format);
  if (!std::isfinite(options.scale) || options.scale < 1 || options.scale > 4)
    throw std::invalid_argument("The scale must be between 1 and 4");

  PdfRenderer document = PdfRenderer::open(pdf);
  const int total =
      options.firstPageOnly ? std::min(1, document.pageCount()) : document.pageCount();
  progress.info(kPrefix + "Converting " + numberText(total) + " page(s)...");
  if (total == 0) throw std::runtime_error("The PDF has no pages");
  const std::string base = output::baseName(fileName);
  const bool single = total == 1;
  if (!single) progress.info(kPrefix + "Multiple pages detected, creating ZIP archive...");

  const Viewport firstPage = document.viewport(1, options.scale);
  const int threads = threadCount(
      options, total, std::max(1.0, firstPage.width) * std::max(1.0, firstPage.height) * 4);
  PagePipeline pipeline(total, threads * 2);
  std::vector<std::jthread> workers;
  for (int t = 0; t < threads; ++t) {
    std::optional<PdfRenderer> own;
    if (t > 0) {
      try {
        own.emplace(document.reopen());
      } catch (const std::exception&) {
        break;  // fewer threads then
      }
    }
    workers.emplace_back([&, own = std::move(own)]() mutable {
      const PdfRenderer& doc = own ? *own : document;
      std::optional<raster::Surface> raster;
      while (int number = pipeline.take())
        pipeline.put(number, convertPage(doc, number, options, single, raster));
    });
  }
  struct StopOnExit {
    PagePipeline& p;
    std::vector<std::jthread>& w;
    ~StopOnExit() {
      p.stop();
      w.clear();  // joins
    }
  } stopOnExit{pipeline, workers};

  PdfOutput out;
  if (single) {
    PageResult r = pipeline.get(1);
    emit(progress, r.lines);
    if (r.error) throw std::runtime_error(*r.error);
    progress.page(1, 1);
    out.name = base + "-page-1." + options.format;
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
  for (int number = 1; number <= total; ++number) {
    PageResult r = pipeline.get(number);
    emit(progress, r.lines);
    if (r.error) throw std::runtime_error(*r.error);
    zip.add(base + "-page-" + numberText(number) + "." + options.format, r.bytes);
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
