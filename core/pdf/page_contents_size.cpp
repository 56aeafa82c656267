/*
 * Adds up what a page's content streams decode to and throws once the sum passes the limit. The
 * sizes of indirect streams are remembered by object id, so a repeated entry adds its size again
 * without being decoded again.
 */
#include "core/pdf/page_contents_size.h"

#include <map>
#include <string>

#include "core/pdf/pdf_input_error.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {

std::int64_t pageContentsBytes(QPDFObjectHandle contents, std::int64_t maxBytes) {
  const auto refuse = [&] {
    throw ContentLimitError("The PDF's content is too large to process (a page holds more than " +
                            std::to_string(maxBytes / (1024 * 1024)) + " MB once decompressed)");
  };
  std::map<QPDFObjGen, std::int64_t> sizes;
  std::int64_t total = 0;
  auto add = [&](QPDFObjectHandle stream) {
    if (!stream.isStream()) return;
    std::int64_t size = 0;
    auto known = stream.isIndirect() ? sizes.find(stream.getObjGen()) : sizes.end();
    if (known != sizes.end()) {
      size = known->second;
    } else {
      // Only the room left is offered: with a limit of 100 and 70 already counted, decoding may
      // give 30. The total never exceeds the limit here, so the cast cannot wrap.
      const auto decoded =
          decodedSize(stream, static_cast<std::uint64_t>(maxBytes - total), qpdf_dl_specialized);
      if (!decoded) refuse();
      size = static_cast<std::int64_t>(*decoded);
      if (stream.isIndirect()) sizes.emplace(stream.getObjGen(), size);
    }
    total += size;
    // A remembered size skips the check above, so repeats are caught here.
    if (total > maxBytes) refuse();
  };
  if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) add(contents.getArrayItem(i));
  } else {
    add(contents);
  }
  return total;
}

}  // namespace tarnwick::pdf
