#pragma once
// Counting the drawing operations of a page the way the renderer will execute them for
// display: the page's content, the forms it paints (recursively) and the appearance streams
// of its visible annotations.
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

// pageIndex from 0. Throws std::runtime_error when the content cannot be parsed at all.
PageOperationCounts countPageOperations(PdfObjectModel& document, int pageIndex);

}  // namespace tarnwick::pdf
