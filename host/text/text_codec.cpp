/*
 * Two decoders and a validity test that walk their input byte by byte and hold no state between
 * calls. Percent decoding works on raw bytes, so its result need not be UTF-8. The two UTF-8
 * functions share sequenceLength, which judges one sequence at a time, so what lossyUtf8 keeps is
 * just what isValidUtf8 accepts.
 */
#include "host/text/text_codec.h"

#include <cstddef>

namespace tarnwick::host {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence starting at i, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char c = s[i];
  const std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
  // This bounds check must come before the loop below, which reads up to s[i + len - 1].
  if (len == 0 || i + len > n) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xc0) != 0x80) return 0;
  }
  // Lead bytes C0 and C1 could only spell values below 0x80, which fit in one byte: C0 AF would be
  // another form of "/".
  if (len == 2 && c < 0xc2) return 0;
  if (len == 3) {
    unsigned cp = ((c & 0x0f) << 12) | ((s[i + 1] & 0x3f) << 6) | (s[i + 2] & 0x3f);
    // ED A0 80 gives 0xD000 | 0x800 = 0xD800, the first surrogate, and is refused.
    if (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  }
  if (len == 4) {
    unsigned cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3f) << 12) | ((s[i + 2] & 0x3f) << 6) |
                  (s[i + 3] & 0x3f);
    if (cp < 0x10000 || cp > 0x10ffff) return 0;
  }
  return len;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The last hex digit must lie inside the text: in "%41" i + 2 is 2 and the size is 3, while
    // "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // The loop's own step adds the third. Decoded bytes are not scanned again, so "%2541"
        // becomes "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t len = sequenceLength(bytes, i)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      // Moving on by one byte lets a good sequence right after a bad byte survive. A cut-off E2 82
      // therefore yields two replacement characters.
      ++i;
    }
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = sequenceLength(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace tarnwick::host
