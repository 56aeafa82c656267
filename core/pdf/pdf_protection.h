#pragma once
// Remove password: telling a protected PDF from a plain one, and writing it out unlocked.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::pdf {

// True when the file carries an encryption dictionary (an empty user password included),
// false when the plain load succeeds; any other failure (a damaged or non-PDF file) is
// raised.
bool checkPdfProtection(std::span<const std::uint8_t> pdf);

// The same document without encryption. The password is used exactly as typed (blanks
// included); user and owner password both open. The result is confirmed to open without a
// password (when it does not, fails with "PDF password required") and to hold every page; a
// document without pages fails with "This PDF has no pages".
std::vector<std::uint8_t> unlockPdf(std::span<const std::uint8_t> pdf, std::string_view password);

}  // namespace tarnwick::pdf
