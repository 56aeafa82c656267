/*
 * Weighs a stream by its declared /Length when that fits between its parsed offset and the end of
 * the file, and by the raw data qpdf reads otherwise.
 */
#include "core/pdf/stored_stream_length.h"

#include <qpdf/Buffer.hh>

namespace tarnwick::pdf {

std::uint64_t storedStreamLength(QPDFObjectHandle stream, std::uint64_t fileSize) {
  QPDFObjectHandle length = stream.getDict().getKey("/Length");
  if (!length.isInteger() || length.getIntValue() <= 0) return 0;
  const auto declared = static_cast<std::uint64_t>(length.getIntValue());
  const qpdf_offset_t parsedAt = stream.getParsedOffset();
  const std::uint64_t at = parsedAt > 0 ? static_cast<std::uint64_t>(parsedAt) : 0;
  // Subtracting avoids overflow: at 900 in a 1000-byte file, 100 is believed, 101 is not.
  if (at <= fileSize && declared <= fileSize - at) return declared;
  try {
    return stream.getRawStreamData()->getSize();
  } catch (const std::exception&) {
    return 0;  // nothing qpdf can read: no bytes to weigh
  }
}

}  // namespace tarnwick::pdf
