#pragma once
// Internal to core/pdf: objects that say the same thing kept once, every reference pointed
// at one copy. Streams are the same when their dictionaries (but /Length) and stored bytes
// are; after packing (packed_streams.h) equal decoded data is stored as equal bytes. Then
// fonts, font descriptors, encodings and graphics states that became equal by that.
#include <qpdf/QPDF.hh>

namespace tarnwick::pdf {

// The number of objects that now point at another copy.
int mergeDuplicateObjects(QPDF& pdf);

}  // namespace tarnwick::pdf
