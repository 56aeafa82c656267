/*
 * Reads the turn of the document's pages and brings it to 0, 90, 180 or 270, reporting qpdf
 * failures as PdfInputError.
 */
#include "core/pdf/page_rotation.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model_members.h"

namespace tarnwick::pdf {

int normalisedRotation(long long rotate) {
  if (rotate % 90 != 0) return 0;
  // The added 360 handles negative remainders: -90 gives 270, and 450 gives 90.
  return static_cast<int>(((rotate % 360) + 360) % 360);
}

std::vector<int> pageRotations(PdfObjectModel& document) {
  std::vector<int> out;
  try {
    for (auto& page : QPDFPageDocumentHelper(*document.members().qpdf).getAllPages()) {
      QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
      out.push_back(rotate.isInteger() ? normalisedRotation(rotate.getIntValue()) : 0);
    }
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
  return out;
}

}  // namespace tarnwick::pdf
