#pragma once
// Counting the drawing operations of a page the way the renderer will execute them for
// display: the page's content, the forms and tiling patterns it paints (recursively) and the
// appearance streams of its visible annotations.
#include <cstdint>
#include <memory>
#include <string>

#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {

struct PageOperationCounts {
  int imageXObjects = 0;  // Do on an image XObject that is not an image mask
  int inlineImages = 0;   // BI ... ID ... EI that is not an image mask
  int showText = 0;       // Tj
  int showTextArray = 0;  // TJ
  int imageOps() const { return imageXObjects + inlineImages; }
  int textOps() const { return showText + showTextArray; }
};

// Forms nested deeper than this are not entered; a form that paints itself (directly or
// through others) is entered once per path.
inline constexpr int kMaxFormDepth = 16;

// The work one walk over a document may do. A form painted many times is parsed once and
// its counts multiplied, so the parsing work is bounded by the distinct content while the
// executed totals (what the renderer would do) stay exact.
struct ContentLimits {
  std::int64_t maxParsedOperators = 5'000'000;  // for one page
  // One decoded content stream, and a page's /Contents in all (each entry as often as it is
  // listed: they are joined in memory before parsing).
  std::int64_t maxStreamBytes = 64 * 1024 * 1024;
};

// What drawing a page executes, with forms counted once per time they are painted.
struct PageWork {
  PageOperationCounts counts;  // saturating at INT_MAX
  std::int64_t operators = 0;  // executed, saturating
  // Every use counts: the renderer decodes an image each time it is painted and parses a
  // form's stream each time it is drawn, a content stream each time /Contents lists it.
  std::int64_t imagePaints = 0;   // images painted, masks and inline images included
  std::int64_t imagePixels = 0;   // image samples painted (soft masks included), saturating
  std::int64_t contentBytes = 0;  // decoded content parsed while drawing, saturating
  // Deepest nesting of saved graphics states (q, and each form or pattern cell drawn).
  std::int64_t stateDepth = 0;
  // The smallest cell of a tiling pattern painted whose cells overlap (they are drawn one
  // by one), in square points of the pattern's space (0 when there is none).
  double smallestPatternCell = 0;
  // The first image that cannot be drawn safely (larger than the pixel limits, or whose
  // JPEG data declares a size other than its dictionary's); empty when all are fine.
  std::string imageProblem;
};

// Walks the pages of one document, remembering each form's result for later pages.
// Throws std::runtime_error (a sentence about the file) when the content is damaged beyond
// parsing, and its subclass ContentLimitError (core/pdf/pdf_input_error.h) when it is more
// than the limits allow.
class ContentWalker {
 public:
  explicit ContentWalker(PdfObjectModel& document, ContentLimits limits = {});
  ContentWalker(ContentWalker&&) noexcept;
  ~ContentWalker();

  // pageIndex from 0; std::out_of_range outside the document.
  PageWork page(int pageIndex);

  struct State;  // internal to the walk

 private:
  std::unique_ptr<State> s_;
};

// pageIndex from 0. Throws std::runtime_error when the content cannot be parsed at all or
// is more than the default limits allow.
PageOperationCounts countPageOperations(PdfObjectModel& document, int pageIndex);

}  // namespace tarnwick::pdf
