/*
 * Measures what a page would cost to draw and refuses it with PdfRenderError when it goes over a
 * limit. The caller opens the guard, may take the rewritten PDF, then calls measureFrom before
 * page threads use checkPage. Parsed copies of the document, called readings, are lent to one
 * thread at a time from a pool that grows up to a limit. The mutex covers the pool and the stored
 * verdicts but is released while a page is measured.
 */
#include "core/pdf/render_guard.h"

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <stdexcept>

#include "core/pdf/page_rotation.h"
#include "core/pdf/pdf_input_error.h"

namespace tarnwick::pdf {
namespace {

// Ordinary blocks in use plus the large ones that malloc maps separately.
std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Shortens whole multiples: 1,000,000,000 gives "1 billion", but 2,500,000 stays "2500000".
std::string countText(std::int64_t n) {
  if (n >= 1'000'000'000 && n % 1'000'000'000 == 0)
    return std::to_string(n / 1'000'000'000) + " billion";
  if (n >= 1'000'000 && n % 1'000'000 == 0) return std::to_string(n / 1'000'000) + " million";
  return std::to_string(n);
}

}  // namespace

std::shared_ptr<RenderGuard> RenderGuard::open(std::span<const std::uint8_t> bytes,
                                               const RenderLimits& limits) {
  try {
    // The heap's growth over the load is what one more reading would cost (less the copy of
    // the bytes, which readings in place do not make). Other threads are idle now.
    const std::size_t before = heapInUse();
    std::shared_ptr<RenderGuard> guard(
        new RenderGuard(PdfObjectModel::loadDecrypted(bytes), limits));
    const std::size_t after = heapInUse();
    // The sizes are unsigned, so the comparison comes first to avoid wrapping. Growth of 15 MB for
    // a 5 MB file gives 10 MB.
    guard->readingBytes_ = after > before + bytes.size() ? after - before - bytes.size() : 0;
    return guard;
  } catch (const PdfEncryptedError&) {
    // Passed on unchanged, so that the caller can tell an encrypted file from a damaged one.
    throw;
  } catch (const PdfInputError& e) {
    throw PdfRenderError(e.what());
  } catch (const std::exception&) {
    throw PdfRenderError("The file is damaged or is not a PDF");
  }
}

// One object model with its content walker, measuring pages on one thread at a time.
struct RenderGuard::Reading {
  explicit Reading(PdfObjectModel m, const RenderLimits& limits)
      : model(std::move(m)), walker(model, contentLimits(limits)) {}
  static ContentLimits contentLimits(const RenderLimits& limits) {
    ContentLimits content;
    content.maxParsedOperators = limits.maxParsedOperators;
    content.maxStreamBytes = limits.maxStreamBytes;
    return content;
  }
  // Must stay before walker: members are initialised in this order, and walker is built from this
  // model, not from the emptied argument.
  PdfObjectModel model;
  ContentWalker walker;
  int pagesMeasured = 0;
};

// The page count and the rebuilt flag are copied now because model_ is later handed to the first
// reading.
RenderGuard::RenderGuard(PdfObjectModel model, const RenderLimits& limits)
    : model_(std::move(model)),
      pageTreeRebuilt_(model_->pageTreeRebuilt()),
      pageCount_(model_->pageCount()),
      limits_(limits) {}

RenderGuard::~RenderGuard() = default;

// Works until the first reading takes model_ over, so it has to be called before pages are
// checked.
std::vector<std::uint8_t> RenderGuard::rewritten() {
  std::lock_guard lock(mutex_);
  if (!model_) throw PdfRenderError("The PDF is no longer open for writing");
  try {
    return model_->save();
  } catch (const std::exception& e) {
    throw PdfRenderError(e.what());
  }
}

void RenderGuard::measureFrom(std::shared_ptr<const void> owner,
                              std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Readings are parsed in place from bytes_, so the owner is held to keep those bytes alive.
  owner_ = std::move(owner);
  bytes_ = bytes;
  // Counts at least 1 MiB for each reading, which also rules out a division by zero; the limit
  // then lies between 1 and 16.
  const double each = double(std::max<std::size_t>(readingBytes_, 1 << 20));
  readingLimit_ = static_cast<int>(std::clamp(std::floor(kReadingsBudget / each), 1.0, 16.0));
  recycle_ = readingBytes_ <= kRecycledReadingBytes;
}

// Called with the lock held, and holds it again on return or throw. Returns null when the page
// already has a verdict; this is tested again after each wait, as another thread may have measured
// the page meanwhile.
std::unique_ptr<RenderGuard::Reading> RenderGuard::takeReading(int pageNumber,
                                                               std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (verdicts_.count(pageNumber)) return nullptr;
    if (!freeReadings_.empty()) {
      auto reading = std::move(freeReadings_.back());
      freeReadings_.pop_back();
      return reading;
    }
    if (readingsOpen_ < readingLimit_) {
      // Counted before the lock is released, so that threads parsing at the same time cannot
      // exceed the limit together.
      ++readingsOpen_;
      std::optional<PdfObjectModel> model;
      if (model_) {
        // The first reading reuses the model from open; this leaves model_ empty, and later
        // readings parse bytes_.
        model.swap(model_);
      } else {
        lock.unlock();
        try {
          model.emplace(bytes_.empty() ? throw std::runtime_error("no bytes")
                                       : PdfObjectModel::loadDecryptedInPlace(bytes_));
        } catch (...) {
          lock.lock();
          // Gives the place back and wakes a waiting thread, which can then try for itself.
          --readingsOpen_;
          readingFree_.notify_one();
          throw;
        }
        lock.lock();
      }
      try {
        return std::make_unique<Reading>(std::move(*model), limits_);
      } catch (...) {
        --readingsOpen_;
        readingFree_.notify_one();
        throw;
      }
    }
    readingFree_.wait(lock);
  }
}

// Returns the reason for refusal, or an empty string when the page may be drawn. Runs without the
// lock, since the reading is lent to this thread alone.
std::string RenderGuard::measure(Reading& reading, int pageNumber, double pageArea) const {
  std::string verdict;
  try {
    if (pageNumber <= reading.model.pageCount()) {
      const PageWork work = reading.walker.page(pageNumber - 1);
      // The first limit exceeded gives the message. A pattern is judged by how many cells would
      // cover the page: an area of 500,000 with a cell of 0.5 makes 1,000,000. A cell size of 0
      // skips that division.
      if (work.operators > limits_.maxOperators)
        verdict = "The page is too complex to draw (more than " + countText(limits_.maxOperators) +
                  " drawing operations)";
      else if (work.smallestPatternCell > 0 &&
               pageArea / work.smallestPatternCell > limits_.maxPatternCells)
        verdict = "The page uses a fill pattern too fine to draw";
      else if (!work.imageProblem.empty())
        verdict = "The page cannot be drawn: " + work.imageProblem;
      else if (work.imagePaints > limits_.maxImagePaints)
        verdict = "This PDF is too complex to render: page " + std::to_string(pageNumber) +
                  " paints images more than " + countText(limits_.maxImagePaints) + " times";
      else if (work.imagePixels > limits_.maxImagePixels)
        verdict = "This PDF is too complex to render: page " + std::to_string(pageNumber) +
                  " paints more than " + countText(limits_.maxImagePixels) + " image pixels";
      else if (work.contentBytes > limits_.maxContentBytes)
        verdict = "This PDF is too complex to render: page " + std::to_string(pageNumber) +
                  " draws more than " + std::to_string(limits_.maxContentBytes >> 20) +
                  " MB of content";
      else if (work.stateDepth > limits_.maxStateDepth)
        verdict = "This PDF is too complex to render: page " + std::to_string(pageNumber) +
                  " nests its drawing states more than " + std::to_string(limits_.maxStateDepth) +
                  " levels deep";
    }
  } catch (const ContentLimitError& e) {
    verdict = e.what();
  } catch (const std::out_of_range&) {
  } catch (const std::exception&) {
    // Content the object model cannot parse is left to the renderer's own repair.
  }
  return verdict;
}

void RenderGuard::checkPage(int pageNumber, double pageArea) {
  std::unique_lock lock(mutex_);
  std::unique_ptr<Reading> reading;
  try {
    reading = takeReading(pageNumber, lock);
  } catch (const std::exception&) {
    // No reading could be made: as for content the object model cannot parse.
    verdicts_.emplace(pageNumber, std::string());
  }
  std::unique_ptr<Reading> retired;
  if (reading) {
    lock.unlock();
    std::string verdict = measure(*reading, pageNumber, pageArea);
    lock.lock();
    // If two threads measured the same page, emplace keeps the first verdict.
    verdicts_.emplace(pageNumber, std::move(verdict));
    // A reading retires after its 128th page, provided that there are bytes to parse a new one
    // from. Lowering readingsOpen_ makes room for that one.
    if (++reading->pagesMeasured >= kPagesPerReading && recycle_ && !bytes_.empty()) {
      retired = std::move(reading);
      --readingsOpen_;
    } else {
      freeReadings_.push_back(std::move(reading));
    }
    readingFree_.notify_one();
  }
  // Copied under the lock. The entry exists by now: it was stored above, or takeReading returned
  // null because it was there.
  const std::string verdict = verdicts_.at(pageNumber);
  lock.unlock();
  if (retired) {
    // Freed after the unlock, so that other threads need not wait for it.
    retired.reset();
    // Its memory is free in the heap of the thread that made it; the next reading is made
    // on another thread.
    malloc_trim(0);
  }
  if (!verdict.empty()) throw PdfRenderError(verdict);
}

std::vector<int> RenderGuard::pageRotations() {
  std::unique_lock lock(mutex_);
  try {
    // Until the first page check the model is still here and is read under the lock.
    if (model_) return pdf::pageRotations(*model_);
    // The object model is a reading by now: borrow one.
    auto reading = takeReading(0, lock);
    lock.unlock();
    std::vector<int> rotations = pdf::pageRotations(reading->model);
    lock.lock();
    freeReadings_.push_back(std::move(reading));
    readingFree_.notify_one();
    return rotations;
  } catch (const std::exception& e) {
    throw PdfRenderError(e.what());
  }
}

}  // namespace tarnwick::pdf
