#include "core/pdf/split_pdf.h"

#include <algorithm>
#include <mutex>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/output/naming.h"
#include "core/output/zip_writer.h"
#include "core/pdf/bookmark_starts.h"
#include "core/pdf/byte_stream.h"
#include "core/pdf/ordered_pipeline.h"
#include "core/pdf/page_ranges.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/spool_file.h"
#include "core/png/usable_cores.h"

namespace tarnwick::pdf {
namespace {

// Threads writing parts. Past two they mostly wait for their turn to copy, and each one more
// keeps 1-2 MiB of its own heap (gnuplot's manual: 42.8 MiB on two, 46.0 on four, as fast).
constexpr int kMaxSplitThreads = 2;
constexpr std::size_t kHeldBytes = 32u << 20;
// A bookmark title becomes at most this much of a part's name.
constexpr std::size_t kMostTitleBytes = 100;

// An empty ZIP would look like success.
PdfObjectModel loadSource(std::span<const std::uint8_t> pdf) {
  PdfObjectModel source = PdfObjectModel::loadInPlace(pdf);
  if (source.pageCount() == 0) throw PdfInputError(kNoPagesText);
  return source;
}

// A part: page indices from 0, and its name in the archive without ".pdf".
struct Part {
  int first = 0;
  int last = 0;
  std::string name;
};

std::vector<std::uint8_t> partPdf(PdfObjectModel& source, int first, int last) {
  PdfObjectModel part = PdfObjectModel::create();
  std::vector<int> indices;
  for (int i = first; i <= last; ++i) indices.push_back(i);
  for (const auto& page : part.copyPages(source, indices)) part.addPage(page);
  return part.save();
}

std::string rangeName(const std::string& base, int first, int last) {
  if (first == last) return base + "-page-" + std::to_string(first + 1);
  return base + "-pages-" + std::to_string(first + 1) + "-" + std::to_string(last + 1);
}

std::vector<Part> partsOfRanges(const std::vector<PageRange>& ranges, const std::string& base) {
  std::vector<Part> parts;
  for (const PageRange& r : ranges)
    parts.push_back({r.first - 1, r.last - 1, rangeName(base, r.first - 1, r.last - 1)});
  return parts;
}

std::vector<Part> partsOfBookmarks(PdfObjectModel& source, const std::string& base) {
  std::vector<BookmarkStart> marks = topLevelBookmarks(source);
  // Parts run in page order; two bookmarks on one page start one part, named by the first.
  std::stable_sort(marks.begin(), marks.end(), [](const BookmarkStart& a, const BookmarkStart& b) {
    return a.pageIndex < b.pageIndex;
  });
  std::vector<BookmarkStart> starts;
  for (auto& m : marks)
    if (starts.empty() || starts.back().pageIndex != m.pageIndex) starts.push_back(std::move(m));
  if (starts.empty()) throw PdfInputError("This PDF has no bookmarks to split at");
  const int total = source.pageCount();
  std::vector<Part> parts;
  if (starts.front().pageIndex > 0)
    parts.push_back(
        {0, starts.front().pageIndex - 1, rangeName(base, 0, starts.front().pageIndex - 1)});
  std::set<std::string> taken;
  for (const auto& p : parts) taken.insert(p.name);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const int first = starts[i].pageIndex;
    const int last = i + 1 < starts.size() ? starts[i + 1].pageIndex - 1 : total - 1;
    std::string title = starts[i].title.substr(0, kMostTitleBytes);
    std::string name = title.find_first_not_of(" \t") == std::string::npos
                           ? rangeName(base, first, last)
                           : base + "-" + output::sanitizeFileName(title);
    const std::string stem = name;
    for (int n = 2; !taken.insert(name).second; ++n) name = stem + "-" + std::to_string(n);
    parts.push_back({first, last, std::move(name)});
  }
  return parts;
}

std::vector<Part> partsFor(PdfObjectModel& source, const SplitChoice& choice,
                           const std::string& base) {
  const int total = source.pageCount();
  std::vector<Part> parts;
  switch (choice.mode) {
    case SplitMode::Pages:
      for (int i = 0; i < total; ++i)
        parts.push_back({i, i, base + "-page-" + std::to_string(i + 1)});
      return parts;
    case SplitMode::Ranges:
      return partsOfRanges(parsePageRanges(choice.ranges, total, RepeatedPages::Refused), base);
    case SplitMode::Every: {
      const int every = std::max(1, choice.every);
      for (int first = 0; first < total; first += every) {
        const int last = std::min(total - 1, first + every - 1);
        parts.push_back({first, last, rangeName(base, first, last)});
      }
      return parts;
    }
    case SplitMode::Bookmarks:
      return partsOfBookmarks(source, base);
    case SplitMode::Size:
      break;
  }
  return parts;
}

struct PartFile {
  std::vector<std::uint8_t> bytes;
  std::exception_ptr error;
};

using TakePart = std::function<void(int number, int total, const std::string& name,
                                    std::vector<std::uint8_t> bytes)>;

PdfObjectModel copiedPart(PdfObjectModel& source, const Part& part) {
  PdfObjectModel out = PdfObjectModel::create();
  std::vector<int> indices;
  for (int i = part.first; i <= part.last; ++i) indices.push_back(i);
  for (const auto& page : out.copyPages(source, indices)) out.addPage(page);
  return out;
}

// One reading of the file serves every thread, so memory does not grow with them: its
// objects are not shared across threads, so copying pages out of it takes turns, but a
// copied part holds its own objects and stream data, and its writing, the larger share of
// the work, runs beside the others. Each thread frees the parts it made (freeing them on
// another thread made every thread wait for the heap of the one that allocated them).
// The files reach `take` in order (number from 1), on the calling thread.
void writeParts(PdfObjectModel& source, const std::vector<Part>& parts, const TakePart& take) {
  const int total = static_cast<int>(parts.size());
  const int threads = std::clamp(std::min(usableCores(), total), 1, kMaxSplitThreads);
  OrderedPipeline<PartFile> pipeline(total, {threads * 2, kHeldBytes});
  PipelineThreads<PartFile> workers(pipeline);
  std::mutex reading;
  for (int t = 0; t < threads; ++t) {
    workers.start([&] {
      while (int number = pipeline.take()) {
        PartFile f;
        try {
          std::optional<PdfObjectModel> part;
          {
            std::lock_guard lock(reading);
            part.emplace(copiedPart(source, parts[static_cast<std::size_t>(number - 1)]));
          }
          f.bytes = part->save();
        } catch (...) {
          f.error = std::current_exception();
        }
        const std::size_t size = f.bytes.size();
        pipeline.put(number, std::move(f), size);
      }
    });
  }
  for (int number = 1; number <= total; ++number) {
    PartFile f = pipeline.get(number);
    if (f.error) std::rethrow_exception(f.error);
    take(number, total, parts[static_cast<std::size_t>(number - 1)].name, std::move(f.bytes));
  }
}

// Parts within a size: each grows by doubling its page count while the written part fits,
// then the largest fitting length is searched between the last two; the pages' shared
// objects (fonts, images) are counted once per part, as the written part holds them.
void writePartsWithin(PdfObjectModel& source, double maxSizeMb, const std::string& base,
                      const TakePart& take) {
  const auto limit = static_cast<std::size_t>(std::max(0.0, maxSizeMb) * 1024 * 1024);
  const int total = source.pageCount();
  for (int first = 0; first < total;) {
    std::vector<std::uint8_t> best = partPdf(source, first, first);
    int bestLast = first;
    if (best.size() <= limit) {
      int tooLong = -1;  // first length found too large, -1 while none
      for (int length = 2;; length *= 2) {
        const int last = std::min(total - 1, first + length - 1);
        if (last == bestLast) break;
        auto bytes = partPdf(source, first, last);
        if (bytes.size() > limit) {
          tooLong = last;
          break;
        }
        best = std::move(bytes);
        bestLast = last;
      }
      int low = bestLast, high = tooLong;  // low fits, high does not
      while (high > low + 1) {
        const int mid = low + (high - low) / 2;
        auto bytes = partPdf(source, first, mid);
        if (bytes.size() <= limit) {
          best = std::move(bytes);
          bestLast = low = mid;
        } else {
          high = mid;
        }
      }
    }
    // The count of parts is known only at the end; progress counts pages done instead.
    take(bestLast + 1, total, rangeName(base, first, bestLast), std::move(best));
    first = bestLast + 1;
  }
}

// Returns the document's page count.
int splitInto(std::span<const std::uint8_t> pdf, const SplitChoice& choice, const std::string& base,
              const TakePart& take) {
  PdfObjectModel first = loadSource(pdf);
  const int pages = first.pageCount();
  if (choice.mode == SplitMode::Size) {
    writePartsWithin(first, choice.maxSizeMb, base, take);
    return pages;
  }
  const std::vector<Part> parts = partsFor(first, choice, base);
  writeParts(first, parts, take);
  return pages;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> splitPdf(std::span<const std::uint8_t> pdf,
                                                const PdfProgress& progress) {
  std::vector<std::vector<std::uint8_t>> out;
  splitInto(pdf, {}, "",
            [&](int number, int total, const std::string&, std::vector<std::uint8_t> bytes) {
              out.push_back(std::move(bytes));
              progress.page(number, total);
            });
  return out;
}

PdfOutput splitPdfToZip(std::span<const std::uint8_t> pdf, std::string_view fileName,
                        const PdfProgress& progress,
                        const std::optional<std::filesystem::path>& spoolDirectory,
                        const SplitChoice& choice) {
  // Each part goes into the archive as soon as its turn comes.
  const std::string base = output::baseName(fileName);
  std::optional<SpoolFile> spool;
  ByteStream memory;
  if (spoolDirectory) spool.emplace(*spoolDirectory, ".zip");
  std::ostream& sink = spool ? static_cast<std::ostream&>(spool->stream()) : memory;
  output::ZipWriter zip(sink);
  const int pages = splitInto(
      pdf, choice, base,
      [&](int number, int total, const std::string& name, std::vector<std::uint8_t> bytes) {
        zip.add(name + ".pdf", bytes);
        if (!sink) throw std::runtime_error("Writing the ZIP archive failed");
        progress.page(number, total);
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
