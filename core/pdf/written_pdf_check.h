#pragma once
// Outputs are read back before they are offered: a PDF that cannot be read, or that holds
// fewer pages than it should, is never a success.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwick::pdf {

// Throws PdfInputError ("This PDF is damaged and cannot be read") unless `written` loads
// and holds exactly `pages` pages (at least one). Without keptEncryption the output must not
// be encrypted (PdfEncryptedError); with it (the input's encryption kept), it is read with
// that password, or with the empty user password when the password is empty.
void requireWrittenPages(std::span<const std::uint8_t> written, int pages,
                         const std::optional<std::string>& keptEncryption = std::nullopt);

}  // namespace tarnwick::pdf
