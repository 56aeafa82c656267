#pragma once
// Internal to core/pdf: where the document's top-level bookmarks lead, for splitting at them.
#include <string>
#include <vector>

#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {

struct BookmarkStart {
  int pageIndex = 0;  // from 0
  std::string title;  // UTF-8, as stored
};

// The top-level outline entries that lead to a page of the document, in outline order;
// entries without a page (a web link, a damaged destination) are left out.
std::vector<BookmarkStart> topLevelBookmarks(PdfObjectModel& document);

}  // namespace tarnwick::pdf
