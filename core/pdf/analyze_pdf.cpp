/*
 * Estimates how image-heavy a PDF is by counting image and text operations on up to three sampled
 * pages and turning the totals into a ratio, a complexity label and expected reductions.
 * analyzePdf adds figures measured by the keep-text and page-image estimators and logs the
 * outcome. Failures are contained in layers: a bad page or a failed estimator costs a warning and
 * its own figures, while a document that does not open gives the default PdfAnalysis.
 */
#include "core/pdf/analyze_pdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/pdf/keep_text_estimate.h"
#include "core/pdf/page_image_estimate.h"
#include "core/pdf/page_operations.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_renderer.h"

namespace tarnwick::pdf {
namespace {

const std::string kPrefix = "[PDF Analyzer] ";

// Kept apart from PdfAnalysis, which holds whole percentages, because the final log line prints
// the values before rounding.
struct Unrounded {
  double standard;
  double aggressive;
};

// A ratio of 0.5 gives 15 + 20 = 35 and 50 + 25 = 75. The added part stops growing at a ratio of
// 0.75 for standard and 0.6 for aggressive. At 0.3 or below, standard depends on the complexity
// alone.
Unrounded estimates(double ratio, const std::string& complexity) {
  const double standard =
      ratio > 0.3 ? 15 + std::min(30.0, 40 * ratio) : (complexity == "complex" ? 45.0 : 35.0);
  const double aggressive = 50 + std::min(30.0, 50 * ratio);
  return {standard, aggressive};
}

// %.10g prints 35 as "35" and 62.5 as "62.5", without trailing zeros.
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

}  // namespace

// Differs from std::round for negative halves: -2.5 becomes -2, not -3.
long long roundHalfUp(double value) { return static_cast<long long>(std::floor(value + 0.5)); }

// One and two pages are handled apart because the general formula would repeat page 1: n = 2 would
// give 1, 1, 2. For n = 10 the pages are 1, 5 and 10.
std::vector<int> samplePages(int n) {
  if (n <= 0) return {};
  if (n == 1) return {1};
  if (n == 2) return {1, 2};
  return {1, (n + 1) / 2, n};
}

// Zero operations or zero samples give 0 instead of a division by zero. With 150 image and 450
// text operations over 3 pages the ratio is 0.25 and the average 200, so "moderate", with
// estimates of 35 and 62.5, the latter stored as 63.
PdfAnalysis analysisFromCounts(long long imageOps, long long textOps, int sampleCount) {
  PdfAnalysis a;
  const long long total = imageOps + textOps;
  a.estimatedImageRatio = total ? static_cast<double>(imageOps) / static_cast<double>(total) : 0;
  const double perPage = sampleCount ? static_cast<double>(total) / sampleCount : 0;
  a.averagePageComplexity = perPage > 500 ? "complex" : perPage > 100 ? "moderate" : "simple";
  a.recommendation = a.estimatedImageRatio > 0.7 ? "aggressive" : "standard";
  const Unrounded e = estimates(a.estimatedImageRatio, a.averagePageComplexity);
  a.standardEstimate = static_cast<int>(roundHalfUp(e.standard));
  a.aggressiveEstimate = static_cast<int>(roundHalfUp(e.aggressive));
  return a;
}

PdfAnalysis analyzePdf(std::span<const std::uint8_t> pdf, std::string_view fileName,
                       const PdfProgress& progress, const ContentLimits& contentLimits) {
  progress.info(kPrefix + "Starting analysis of " + std::string(fileName));
  try {
    const int n = PdfRenderer::open(pdf).pageCount();
    const auto pages = samplePages(n);
    // The operations are walked in the object model; a document the renderer opens has
    // at most an empty user password.
    std::optional<PdfObjectModel> model;
    // A model that fails to load does not end the analysis: the message is kept and reported for
    // each sampled page, the counts stay zero, and the estimators below still run.
    std::string modelError;
    try {
      model.emplace(PdfObjectModel::loadDecrypted(pdf));
    } catch (const std::exception& e) {
      modelError = e.what();
    }
    // One walk for all sampled pages: a form shared by them is parsed once, and the work
    // budget spans the document.
    std::optional<ContentWalker> walker;
    if (model) walker.emplace(*model, contentLimits);
    long long imageTotal = 0, textTotal = 0;
    for (int number : pages) {
      try {
        if (!model) throw std::runtime_error(modelError);
        // The walker counts pages from 0. The totals change only after it returns, so a page that
        // throws adds nothing to them.
        const PageOperationCounts c = walker->page(number - 1).counts;
        imageTotal += c.imageOps();
        textTotal += c.textOps();
        progress.info(kPrefix + "Page " + std::to_string(number) + ": " +
                      std::to_string(c.imageOps()) + " image ops, " + std::to_string(c.textOps()) +
                      " text ops");
      } catch (const std::exception& e) {
        progress.warn(kPrefix + "Could not analyze page " + std::to_string(number) + ": " +
                      e.what());
      }
    }
    PdfAnalysis a = analysisFromCounts(imageTotal, textTotal, static_cast<int>(pages.size()));
    try {
      // The fields are assigned only once the call has succeeded; otherwise their defaults remain.
      const KeepTextEstimate k = estimateKeepText(pdf);
      a.imageByteRatio = k.imageByteRatio;
      a.keepTextEstimate = k.percent;
    } catch (const std::exception& e) {
      progress.warn(kPrefix + "Could not measure the images: " + e.what());
    }
    try {
      const PageImageEstimates pageImages = estimatePageImages(pdf);
      a.standardByLevel = pageImages.standard;
      a.aggressiveByLevel = pageImages.aggressive;
    } catch (const std::exception& e) {
      progress.warn(kPrefix + "Could not measure the page pictures: " + e.what());
    }
    // Keeping the document never loses text, links or page sizes, and re-encodes a scanned
    // page's picture as the page strategies would: it is what auto does.
    a.recommendation = "keep-text";
    // Computed again because the analysis holds only rounded values; the ratio and complexity have
    // not changed since, so the results agree.
    const Unrounded e = estimates(a.estimatedImageRatio, a.averagePageComplexity);
    progress.info(kPrefix + "Analysis complete: {pages: " + std::to_string(n) +
                  ", imageRatio: " + std::to_string(roundHalfUp(a.estimatedImageRatio * 100)) +
                  "%, complexity: " + a.averagePageComplexity + ", recommendation: " +
                  a.recommendation + ", estimatedCompression: {standard: " + number(e.standard) +
                  ", aggressive: " + number(e.aggressive) +
                  ", keepText: " + std::to_string(a.keepTextEstimate[1]) +
                  "}, imageBytes: " + std::to_string(roundHalfUp(a.imageByteRatio * 100)) + "%}");
    return a;
  } catch (const std::exception& e) {
    progress.error(kPrefix + "Analysis failed: " + e.what());
    return PdfAnalysis{};
  }
}

}  // namespace tarnwick::pdf
