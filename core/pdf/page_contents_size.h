#pragma once
// Internal to core/pdf: what a page's /Contents decodes to before anything parses it.
#include <cstdint>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {

// The decoded size of /Contents (a stream or an array of them), each entry counted as often
// as it is listed: the library joins them in memory before parsing, so one stream listed a
// thousand times costs a thousand copies. Each distinct stream is decoded once. Throws
// ContentLimitError past `maxBytes`.
std::int64_t pageContentsBytes(QPDFObjectHandle contents, std::int64_t maxBytes);

}  // namespace tarnwick::pdf
