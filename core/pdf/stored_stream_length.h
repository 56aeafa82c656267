#pragma once
// Internal to core/pdf: the bytes a stream takes in its file.
#include <cstdint>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {

// The stream's /Length, or 0 when it has none. qpdf finds the real end of a stream whose
// /Length runs past the file but leaves the dictionary as it was: a length longer than what
// follows the object in a file of `fileSize` bytes is not believed, and the raw data qpdf
// read (bounded by the file) is measured instead.
std::uint64_t storedStreamLength(QPDFObjectHandle stream, std::uint64_t fileSize);

}  // namespace tarnwick::pdf
