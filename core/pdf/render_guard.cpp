#include "core/pdf/render_guard.h"

#include <cmath>

#include "core/pdf/page_rotation.h"
#include "core/pdf/pdf_input_error.h"

namespace tarnwick::pdf {
namespace {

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
    return std::shared_ptr<RenderGuard>(
        new RenderGuard(PdfObjectModel::loadDecrypted(bytes), limits));
  } catch (const PdfEncryptedError&) {
    throw;
  } catch (const PdfInputError& e) {
    throw PdfRenderError(e.what());
  } catch (const std::exception&) {
    throw PdfRenderError("The file is damaged or is not a PDF");
  }
}

RenderGuard::RenderGuard(PdfObjectModel model, const RenderLimits& limits)
    : model_(std::move(model)), pageCount_(model_.pageCount()), limits_(limits) {}

std::vector<std::uint8_t> RenderGuard::rewritten() {
  std::lock_guard lock(mutex_);
  try {
    return model_.save();
  } catch (const std::exception& e) {
    throw PdfRenderError(e.what());
  }
}

std::vector<int> RenderGuard::pageRotations() {
  std::lock_guard lock(mutex_);
  try {
    return pdf::pageRotations(model_);
  } catch (const std::exception& e) {
    throw PdfRenderError(e.what());
  }
}

void RenderGuard::checkPage(int pageNumber, double pageArea) {
  std::lock_guard lock(mutex_);
  auto it = verdicts_.find(pageNumber);
  if (it == verdicts_.end()) {
    std::string verdict;
    try {
      if (!walker_) {
        ContentLimits content;
        content.maxParsedOperators = limits_.maxParsedOperators;
        content.maxStreamBytes = limits_.maxStreamBytes;
        walker_.emplace(model_, content);
      }
      if (pageNumber <= model_.pageCount()) {
        const PageWork work = walker_->page(pageNumber - 1);
        if (work.operators > limits_.maxOperators)
          verdict = "The page is too complex to draw (more than " +
                    countText(limits_.maxOperators) + " drawing operations)";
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
    it = verdicts_.emplace(pageNumber, verdict).first;
  }
  if (!it->second.empty()) throw PdfRenderError(it->second);
}

}  // namespace tarnwick::pdf
