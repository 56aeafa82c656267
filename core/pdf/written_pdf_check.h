#pragma once
// Outputs are read back before they are offered: a PDF that cannot be read, or that holds
// fewer pages than it should, is never a success.
#include <cstdint>
#include <span>

namespace tarnwick::pdf {

// Throws PdfInputError ("This PDF is damaged and cannot be read") unless `written` loads
// and holds exactly `pages` pages (at least one); PdfEncryptedError when it is encrypted.
void requireWrittenPages(std::span<const std::uint8_t> written, int pages);

}  // namespace tarnwick::pdf
