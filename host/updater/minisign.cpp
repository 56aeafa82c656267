/*
 * Turns minisign text into keys and signatures and checks them with libsodium. Both parse methods
 * split their text with lines() and send each base64 field through decodeField(), which settles
 * its byte count before copyTo() takes it apart. The verify functions initialise libsodium and
 * compare key ids first. Then they check the signature over the data or its hash, the global
 * signature over that signature and the trusted comment, or both. Data comes from memory or from
 * an open descriptor, and the two routes have to hash alike. Failures leave as exceptions, so a
 * normal return means the checks passed.
 */
#include "host/updater/minisign.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <mutex>
#include <vector>

#include <sodium.h>

namespace tarnwick::updater {
namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";

// If the initialiser throws, the once_flag stays unset and the next verification tries again.
// sodium_init() returns 1 when the library is already set up, so only a negative result counts as
// failure.
void ensureSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  });
}

// Maps the standard alphabet to 0..63, for example 'a' to 26 and '0' to 52. The URL-safe '-' and
// '_' give -1, and so does a blank inside a field.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Blank lines are dropped, so the line counts in the parsers ignore them. Of the trailing
// characters only one CR is cut, because the trusted comment is signed byte for byte and its last
// blanks matter. The views point into text and must not outlive it.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Gives the parsers one error type by turning the decoder's invalid_argument into MinisignError.
// The exact size check is what lets copyTo() read at fixed offsets without a check of its own.
std::string decodeField(std::string_view line, std::size_t expectedSize) {
  std::string bytes;
  try {
    bytes = decodeBase64(line);
  } catch (const std::invalid_argument&) {
    throw MinisignError(kInvalidEncoding);
  }
  if (bytes.size() != expectedSize) throw MinisignError(kInvalidEncoding);
  return bytes;
}

template <std::size_t N>
void copyTo(std::array<std::uint8_t, N>& out, const std::string& bytes, std::size_t offset) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset, N, out.begin());
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::string decodeBase64(std::string_view text) {
  text = trim(text);
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++pad;
      continue;
    }
    const int v = base64Value(c);
    // A symbol after '=' is refused, so padding can only stand at the end and text[symbols - 1]
    // further down is the last real symbol.
    if (v < 0 || pad > 0) {
      const auto byte = static_cast<unsigned char>(c);
      throw std::invalid_argument("Invalid symbol " + std::to_string(byte) + ", offset " +
                                  std::to_string(i) + ".");
    }
    // bits is at most 6 here and 12 after the addition. The high bits that the shift pushes out of
    // acc have already been written to out.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // A single symbol beyond a group of four carries 6 bits, too few for a byte. Padding may be
  // missing, but when present it must complete the group: "aGk==" has 3 + 2 = 5 characters and
  // fails.
  const std::size_t symbols = text.size() - pad;
  if (symbols % 4 == 1 || pad > 2 || (pad > 0 && (symbols + pad) % 4 != 0))
    throw std::invalid_argument("Invalid input length.");
  // Unused low bits must be zero, or several spellings would decode to the same bytes. "aGl="
  // leaves 2 bits over: 'l' is 37, binary 100101, and its final 01 is refused, while 'k' is 36 and
  // passes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    throw std::invalid_argument("Invalid last symbol " +
                                std::to_string(static_cast<unsigned char>(text[symbols - 1])) +
                                ", offset " + std::to_string(symbols - 1) + ".");
  return out;
}

MinisignPublicKey MinisignPublicKey::parse(std::string_view text) {
  const auto ls = lines(text);
  std::string_view keyLine;
  if (ls.size() == 1) {
    keyLine = ls[0];
  } else if (ls.size() == 2 && ls[0].starts_with(kUntrusted)) {
    keyLine = ls[1];
  } else {
    throw MinisignError(kInvalidEncoding);
  }
  // The 42 bytes are a 2-byte algorithm tag, the 8-byte key id and the 32-byte key, hence the
  // offsets 2 and 10 below.
  const std::string bytes = decodeField(trim(keyLine), 2 + 8 + 32);
  if (bytes.compare(0, 2, "Ed") != 0) throw MinisignError("Unsupported signature algorithm");
  MinisignPublicKey key;
  copyTo(key.keyId, bytes, 2);
  copyTo(key.key, bytes, 10);
  return key;
}

MinisignSignature MinisignSignature::parse(std::string_view text) {
  const auto ls = lines(text);
  if (ls.size() != 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted))
    throw MinisignError(kInvalidEncoding);
  const std::string bytes = decodeField(trim(ls[1]), 2 + 8 + 64);
  MinisignSignature sig;
  // Only the case of the second letter differs: "ED" marks a signature over the hash, "Ed" one
  // over the data itself. The verify functions branch on this flag.
  if (bytes.compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (bytes.compare(0, 2, "Ed") != 0) {
    throw MinisignError("Unsupported signature algorithm");
  }
  copyTo(sig.keyId, bytes, 2);
  copyTo(sig.signature, bytes, 10);
  sig.trustedComment = std::string(ls[2].substr(kTrusted.size()));
  copyTo(sig.globalSignature, decodeField(trim(ls[3]), 64), 0);
  return sig;
}

// Covers the 64 signature bytes followed by the trusted comment, nothing more. Whether the
// signature fits the data stays open until verifyMinisign() or verifyMinisignFile() has run.
void verifyTrustedComment(const MinisignPublicKey& key, const MinisignSignature& sig) {
  ensureSodium();
  if (key.keyId != sig.keyId)
    throw MinisignError("The signature was created with a different key than the one provided");
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    throw MinisignError("The signature verification failed");
}

namespace {

constexpr const char* kFailed = "The signature verification failed";

// The id is a label that gives a clearer message early. Equal ids prove nothing by themselves; the
// signature checks still decide.
void requireSameKey(const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (key.keyId != sig.keyId)
    throw MinisignError("The signature was created with a different key than the one provided");
}

void verifyDetached(const MinisignPublicKey& key, const MinisignSignature& sig,
                    std::span<const std::uint8_t> message) {
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0)
    throw MinisignError(kFailed);
}

void verifyGlobal(const MinisignPublicKey& key, const MinisignSignature& sig) {
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    throw MinisignError(kFailed);
}

// A read-only mapping of a whole file, unmapped on the way out.
class MappedFile {
 public:
  MappedFile(int fd, std::size_t size) : size_(size) {
    // mmap() refuses a length of zero, so an empty file keeps the null pointer and bytes() returns
    // an empty span.
    if (size_ == 0) return;
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data_ == MAP_FAILED) {
      data_ = nullptr;
      throw std::runtime_error("cannot read the update archive: " +
                               std::generic_category().message(errno));
    }
    ::madvise(data_, size_, MADV_SEQUENTIAL);
  }
  // A copy would unmap the same range a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(data_), data_ ? size_ : 0};
  }

 private:
  void* data_ = nullptr;
  std::size_t size_;
};

}  // namespace

void verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                    std::span<const std::uint8_t> data) {
  ensureSodium();
  requireSameKey(key, sig);
  if (sig.prehashed) {
    // A 64-byte hash without a key. verifyMinisignFile() has to use the same settings, or the two
    // would disagree about the same data.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    verifyDetached(key, sig, hash);
  } else {
    verifyDetached(key, sig, data);
  }
  verifyGlobal(key, sig);
}

void verifyMinisignFile(const MinisignPublicKey& key, const MinisignSignature& sig, int fd) {
  ensureSodium();
  // Done before any reading, so a wrong key does not cost a pass over a large archive.
  requireSameKey(key, sig);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw std::runtime_error("cannot read the update archive");
  if (sig.prehashed) {
    // The hash is taken piece by piece: memory stays flat however large the archive.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    off_t offset = 0;
    while (true) {
      // Reading at an explicit offset starts at byte 0 wherever the descriptor stands and leaves
      // its position alone. Short reads are fine, since offset advances by n.
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        throw std::runtime_error("cannot read the update archive: " +
                                 std::generic_category().message(errno));
      if (n == 0) break;
      crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(n));
      offset += n;
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    verifyDetached(key, sig, hash);
  } else {
    // Legacy signatures cover the bytes themselves; the file is mapped, not copied.
    const MappedFile mapped(fd, static_cast<std::size_t>(st.st_size));
    verifyDetached(key, sig, mapped.bytes());
  }
  // Needed in both modes, because the check over the data says nothing about the trusted comment.
  verifyGlobal(key, sig);
}

}  // namespace tarnwick::updater
