#pragma once
// Internal to core/pdf: small objects that only one place refers to, written in that place
// instead of as objects of their own. Each object costs an entry in the cross-reference
// stream and in its object stream's index; a manual has thousands of them. Only what the
// format lets stand either way is moved: actions, destinations, outline titles and URIs,
// resource lists, and the values of name trees.
#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

// The number of objects written in place.
int inlineSingleUseObjects(QPDF& pdf);

}  // namespace tarnwick::pdf
