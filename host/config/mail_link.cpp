/*
 * Decides whether a mailto: link may be opened, splitting it first and decoding each piece
 * afterwards. isAllowedMailLink has wellEscaped vet the raw text, then cuts it at "?", "&" and
 * "="; recipients, cc and bcc go decoded to plainAddresses, while subject and body are tested for
 * control characters. The first piece that fails refuses the whole link.
 */
#include "host/config/mail_link.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "host/text/text_codec.h"

namespace tarnwick::host {
namespace {

// Every "%" starts a two-digit escape: a lone one would be read differently by each program.
bool wellEscaped(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size()) return false;
    if (!std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    i += 2;
  }
  return true;
}

// Addresses as decoded: no separator that would start a query or another field, no control
// character, each with an "@".
bool plainAddresses(const std::string& decoded, bool required) {
  if (decoded.empty()) return !required;
  for (unsigned char c : decoded) {
    // "%" is refused even after decoding: a doubly escaped "%253F" decodes to "%3F", which a
    // program decoding once more would read as "?".
    if (c < 0x20 || c == 0x7f || c == '?' || c == '&' || c == '#' || c == '=' || c == '%')
      return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = decoded.find(',', start);
    const std::string_view one = std::string_view(decoded).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    // The find has to come first: an empty item, as after the comma in "a@b,", has no front() or
    // back() to read.
    if (one.find('@') == std::string_view::npos || one.front() == '@' || one.back() == '@')
      return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

bool isAllowedMailLink(std::string_view url) {
  // Drops seven characters without looking at them, so the caller must have checked the prefix.
  std::string_view rest = url.substr(std::string_view("mailto:").size());
  if (rest.find('#') != std::string_view::npos || !wellEscaped(rest)) return false;
  const std::size_t question = rest.find('?');
  if (!plainAddresses(percentDecode(rest.substr(0, question)), true)) return false;
  if (question == std::string_view::npos) return true;
  std::string_view query = rest.substr(question + 1);
  if (query.empty()) return false;
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return false;
    std::string key = percentDecode(field.substr(0, equals));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::string value = percentDecode(field.substr(equals + 1));
    if (key == "cc" || key == "bcc") {
      if (!plainAddresses(value, true)) return false;
    } else if (key == "subject" || key == "body") {
      // Text, line breaks in a body included; no other control character.
      for (unsigned char c : value) {
        if ((c < 0x20 && !(key == "body" && (c == '\r' || c == '\n' || c == '\t'))) || c == 0x7f)
          return false;
      }
    } else {
      return false;
    }
    if (amp == std::string_view::npos) return true;
    query = query.substr(amp + 1);
  }
}

}  // namespace tarnwick::host
