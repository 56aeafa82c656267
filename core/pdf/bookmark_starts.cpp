/*
 * Maps the document's top-level outline entries to page indexes by looking up each destination's
 * object number in a table built from the page list. Exceptions from qpdf on the way come out as
 * PdfInputError.
 */
#include "core/pdf/bookmark_starts.h"

#include <map>

#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model_members.h"

namespace tarnwick::pdf {

std::vector<BookmarkStart> topLevelBookmarks(PdfObjectModel& document) {
  QPDF& q = *document.members().qpdf;
  std::vector<BookmarkStart> out;
  try {
    std::map<QPDFObjGen, int> index;
    int i = 0;
    for (auto& page : QPDFPageDocumentHelper(q).getAllPages())
      index.emplace(page.getObjectHandle().getObjGen(), i++);
    QPDFOutlineDocumentHelper outlines(q);
    for (auto& item : outlines.getTopLevelOutlines()) {
      QPDFObjectHandle page = item.getDestPage();
      // A direct object, such as the null of an entry without a page, has no object number to look
      // up.
      if (!page.isIndirect()) continue;
      auto it = index.find(page.getObjGen());
      if (it == index.end()) continue;
      out.push_back({it->second, item.getTitle()});
    }
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
  return out;
}

}  // namespace tarnwick::pdf
