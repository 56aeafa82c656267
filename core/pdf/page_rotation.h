#pragma once
// Internal to core/pdf: the clockwise turn each page is shown with (its /Rotate, inherited
// from the page tree when the page has none), as 0, 90, 180 or 270.
#include <vector>

#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {

// A value that is not a multiple of 90 counts as 0, as viewers show it.
int normalisedRotation(long long rotate);

std::vector<int> pageRotations(PdfObjectModel& document);

}  // namespace tarnwick::pdf
