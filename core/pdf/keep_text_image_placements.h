#pragma once
// Where each image XObject is shown: the largest size it is drawn at on any page, from the
// transformation matrix at each `Do` (form XObjects followed).
#include <map>
#include <optional>

#include <qpdf/QPDF.hh>

#include "core/pdf/page_operations.h"

namespace tarnwick::pdf {

struct ImagePlacement {
  double widthPt = 0;   // length of the image's x side on the page, in points
  double heightPt = 0;  // length of its y side
};

// Keyed by the image stream's object; forms, tiling patterns, soft mask groups and
// annotation appearances are followed. Pages whose content cannot be parsed are skipped.
// Each form is walked once per set of resources it inherits, keeping up to 8 distinct ways
// it draws each image, so each side is bounded by its own stretch (never smaller than it is
// shown). nullopt when the document holds
// more content than `limits` allow (maxParsedOperators for the whole document, and
// maxStreamBytes per decoded stream): then no image's size is known.
std::optional<std::map<QPDFObjGen, ImagePlacement>> largestImagePlacements(
    QPDF& pdf, const ContentLimits& limits = {});

}  // namespace tarnwick::pdf
