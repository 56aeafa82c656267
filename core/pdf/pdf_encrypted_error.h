#pragma once
// The error kind that tells a protected PDF from a damaged one.
#include <stdexcept>

namespace tarnwick::pdf {

// Raised by the plain load of PdfObjectModel for a document whose trailer holds an
// encryption dictionary, whatever its passwords (an empty user password included), and by
// every load when that dictionary cannot be read.
// A trailer names an encryption dictionary that cannot be read: protected, but unopenable.
inline constexpr const char* kDamagedEncryptionText =
    "The PDF is encrypted, but its encryption settings are damaged, so it cannot be opened";

class PdfEncryptedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tarnwick::pdf
