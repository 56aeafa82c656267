#pragma once
// Where each image XObject is shown: the largest size it is drawn at on any page, from the
// transformation matrix at each `Do` (form XObjects followed).
#include <map>

#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

struct ImagePlacement {
  double widthPt = 0;   // length of the image's x side on the page, in points
  double heightPt = 0;  // length of its y side
};

// Keyed by the image stream's object; images drawn only through patterns or annotation
// appearances are absent. Pages whose content cannot be parsed are skipped.
std::map<QPDFObjGen, ImagePlacement> largestImagePlacements(QPDF& pdf);

}  // namespace tarnwick::pdf
