#pragma once
// minisign signatures (Ed25519 over the data, or over its BLAKE2b-512 hash for prehashed
// signatures), as the release signing tool writes them.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnwick::updater {

// Decodes standard base64 (with or without "=" padding); surrounding whitespace is ignored.
// Throws std::invalid_argument with the decoder's message ("Invalid symbol 33, offset 4.").
std::string decodeBase64(std::string_view text);

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};

  // Parses the text of a public-key file (untrusted comment line, then the key line); a
  // bare key line is accepted too. Throws MinisignError.
  static MinisignPublicKey parse(std::string_view text);
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> globalSignature{};

  // Parses the text of a .minisig file (four lines). Throws MinisignError.
  static MinisignSignature parse(std::string_view text);
};

// what(): "Invalid encoding in minisign data", "Unsupported signature algorithm",
// "The signature was created with a different key than the one provided",
// "The signature verification failed".
class MinisignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks the key id, the signature over data and the global signature over the signature
// and its trusted comment. Throws MinisignError on any mismatch.
// Checks the key id and the global signature alone, so the trusted comment can be relied on
// before the data is at hand. Throws MinisignError.
void verifyTrustedComment(const MinisignPublicKey& key, const MinisignSignature& signature);

void verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::span<const std::uint8_t> data);

// The same over the whole of an open regular file, read in pieces (prehashed signatures) or
// mapped (legacy ones). Throws MinisignError, or std::runtime_error when it cannot be read.
void verifyMinisignFile(const MinisignPublicKey& key, const MinisignSignature& signature, int fd);

}  // namespace tarnwick::updater
