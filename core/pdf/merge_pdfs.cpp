#include "core/pdf/merge_pdfs.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/pdf/file_failure.h"
#include "core/pdf/ordered_pipeline.h"
#include "core/pdf/page_ranges.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"
#include "core/png/usable_cores.h"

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

std::string which(int number) { return "PDF " + std::to_string(number); }

// The failure as Error about source `number` (from 1), its index travelling beside the text.
template <class Error>
[[noreturn]] void fail(int number, const std::string& sentence) {
  throw FileFailure<Error>(static_cast<std::size_t>(number - 1), which(number) + sentence);
}

constexpr int kMaxLoadThreads = 4;

struct LoadedSource {
  std::optional<PdfObjectModel> model;
  std::exception_ptr error;
};

// Never throws: a failure is kept for its turn, so the first bad source in merge order is
// the one reported.
LoadedSource loadSource(std::span<const std::uint8_t> bytes, int number) {
  LoadedSource r;
  try {
    // Copying objects "as stored" from an encrypted source would write its encrypted
    // strings and streams into an unencrypted file, so every source is decrypted first.
    try {
      r.model.emplace(PdfObjectModel::loadDecryptedInPlace(bytes));
    } catch (const PdfEncryptedError& e) {
      if (std::string(e.what()) == kDamagedEncryptionText)
        fail<PdfEncryptedError>(number, " is encrypted, but its encryption settings are damaged");
      fail<PdfEncryptedError>(number, " is protected by a password; remove the password first");
    } catch (const std::exception& e) {
      fail<PdfInputError>(number, " could not be read: " + readReason(e.what()));
    }
    if (r.model->pageCount() == 0) fail<PdfInputError>(number, " has no pages");
    try {
      r.model->prepareForCopy();
    } catch (const std::exception& e) {
      fail<PdfInputError>(number, " could not be read: " + readReason(e.what()));
    }
  } catch (...) {
    r.model.reset();
    r.error = std::current_exception();
  }
  return r;
}

// "1-3;;5-" as one range text per source ("" for all its pages).
std::vector<std::string> rangesPerSource(std::string_view ranges, std::size_t sources) {
  std::vector<std::string> out;
  if (ranges.find_first_not_of(" \t;") == std::string_view::npos) return out;
  std::size_t start = 0;
  while (start <= ranges.size()) {
    std::size_t end = ranges.find(';', start);
    if (end == std::string_view::npos) end = ranges.size();
    out.emplace_back(ranges.substr(start, end - start));
    start = end + 1;
  }
  while (out.size() > sources && out.back().find_first_not_of(" \t") == std::string::npos)
    out.pop_back();
  if (out.size() > sources)
    throw std::invalid_argument("The page ranges name " + std::to_string(out.size()) +
                                " files, but " + std::to_string(sources) + " were given");
  return out;
}

}  // namespace

std::vector<std::uint8_t> mergePdfs(std::span<const std::span<const std::uint8_t>> sources,
                                    int* pageCount, const PdfProgress& progress,
                                    std::string_view ranges) {
  if (sources.size() < 2) throw std::invalid_argument("At least 2 PDF files are required to merge");
  const std::vector<std::string> chosen = rangesPerSource(ranges, sources.size());
  // Sources are read and parsed on several threads, a few ahead of the one being copied;
  // the copying into the one target stays in order on this thread.
  const int total = static_cast<int>(sources.size());
  const int threads = std::clamp(std::min(usableCores(), total), 1, kMaxLoadThreads);
  OrderedPipeline<LoadedSource> pipeline(total, {threads + 1, 0});
  PipelineThreads<LoadedSource> workers(pipeline);
  for (int t = 0; t < threads; ++t) {
    workers.start([&] {
      while (int number = pipeline.take()) {
        LoadedSource loaded = loadSource(sources[static_cast<std::size_t>(number - 1)], number);
        pipeline.put(number, std::move(loaded), 0);
      }
    });
  }
  PdfObjectModel merged = PdfObjectModel::create();
  for (int number = 1; number <= total; ++number) {
    LoadedSource loaded = pipeline.get(number);
    if (loaded.error) std::rethrow_exception(loaded.error);
    std::vector<int> indices;
    const std::size_t at = static_cast<std::size_t>(number - 1);
    try {
      for (int page : chosenPages(at < chosen.size() ? chosen[at] : "", loaded.model->pageCount()))
        indices.push_back(page - 1);
    } catch (const std::invalid_argument& e) {
      fail<std::invalid_argument>(number, std::string(": ") + e.what());
    }
    try {
      for (const auto& page : merged.copyPages(*loaded.model, indices)) merged.addPage(page);
    } catch (const std::exception& e) {
      fail<PdfInputError>(number, " could not be read: " + readReason(e.what()));
    }
    progress.page(number, total);
  }
  if (pageCount) *pageCount = merged.pageCount();
  return merged.save();
}

}  // namespace tarnwick::pdf
