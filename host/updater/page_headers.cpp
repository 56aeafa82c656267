/*
 * Filters the headers a page passes along with an update check. pageHeaders() matches each name
 * against kAllowed, checks the value, and stores it under the spelling in the list. The first
 * entry that breaks a rule throws, so a caller gets either a fully checked map or none.
 */
#include "host/updater/page_headers.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace tarnwick::updater {
namespace {

constexpr std::array kAllowed = {"Accept-Language"};
constexpr std::size_t kMaxValueBytes = 256;

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower() is undefined for a negative char, which bytes from 0x80 up
  // can be.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A name as it can be shown in one line of text and of the log.
std::string shown(const std::string& text) {
  // The cut to 64 bytes comes before escaping, so a long name cannot flood the message. A newline
  // becomes the four characters \x0a.
  std::string out;
  for (const char c : text.substr(0, 64)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return text.size() > 64 ? out + "..." : out;
}

}  // namespace

std::map<std::string, std::string> pageHeaders(const nlohmann::json& args) {
  std::map<std::string, std::string> out;
  const auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_object())
    throw std::invalid_argument("invalid type for `headers`: expected an object");
  for (const auto& [name, value] : it->items()) {
    const char* allowed = nullptr;
    for (const char* candidate : kAllowed)
      if (equalsIgnoringCase(name, candidate)) allowed = candidate;
    // The name is judged before the value, so an unknown header is refused even when its value is
    // null.
    if (!allowed)
      throw std::invalid_argument("The update check does not take the header `" + shown(name) +
                                  "` from the page");
    if (!value.is_string())
      throw std::invalid_argument("invalid type for header `" + std::string(allowed) +
                                  "`: expected a string");
    const std::string text = value.get<std::string>();
    for (const char c : text)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
        throw std::invalid_argument(
            "The update check header `" + std::string(allowed) +
            "` holds a line break, NUL or another character that is not visible ASCII");
    // Exactly 256 still passes. Only ASCII is left at this point, so bytes and characters are the
    // same count.
    if (text.size() > kMaxValueBytes)
      throw std::invalid_argument("The update check header `" + std::string(allowed) +
                                  "` is longer than " + std::to_string(kMaxValueBytes) +
                                  " characters");
    // Names differing only in case, such as "accept-language" and "Accept-Language", share one
    // key, and the later one overwrites the earlier.
    out[allowed] = text;
  }
  return out;
}

}  // namespace tarnwick::updater
