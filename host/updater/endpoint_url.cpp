/*
 * Prepares endpoint URLs for use: it fills in their variables, encodes text for a URL and refuses
 * anything but https. Substitution makes one pass from left to right and tries each variable in
 * both brace forms at every position. The scheme test and the brace matching share one comparison
 * that ignores ASCII case.
 */
#include "host/updater/endpoint_url.h"

#include <cctype>
#include <stdexcept>

namespace tarnwick::updater {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and would index
  // outside hex. "+" is 0x2B, so "1.0+5" becomes "1.0%2B5".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string substituteUrlVariables(std::string_view url, std::string_view currentVersion,
                                   std::string_view target, std::string_view arch) {
  // The table below holds views, so this string must live as long as the loop.
  const std::string version = percentEncode(currentVersion);
  const std::pair<std::string_view, std::string_view> names[] = {
      {"current_version", version}, {"target", target}, {"arch", arch}};
  std::string out;
  std::size_t i = 0;
  while (i < url.size()) {
    const std::string_view rest = url.substr(i);
    bool replaced = false;
    for (const auto& [name, value] : names) {
      // Opening and closing marks are tried as a pair, so "{{arch%7D%7D" is not a variable.
      for (const auto& [open, close] :
           {std::pair<std::string_view, std::string_view>{"{{", "}}"}, {"%7B%7B", "%7D%7D"}}) {
        if (!startsWithNoCase(rest, open)) continue;
        const std::string_view afterOpen = rest.substr(open.size());
        if (afterOpen.substr(0, name.size()) != name) continue;
        // The name matched above, so afterOpen is at least that long and substr cannot throw.
        if (!startsWithNoCase(afterOpen.substr(name.size()), close)) continue;
        out += value;
        // Skips the whole placeholder, 2 + 4 + 2 = 8 characters for "{{arch}}". The inserted value
        // is not scanned again.
        i += open.size() + name.size() + close.size();
        replaced = true;
        break;
      }
      if (replaced) break;
    }
    // Unknown names such as "{{other}}" pass through character by character.
    if (!replaced) out += url[i++];
  }
  return out;
}

void requireSecureEndpoints(const std::vector<std::string>& endpoints) {
  for (const auto& endpoint : endpoints)
    if (!startsWithNoCase(endpoint, "https://") || endpoint.size() <= 8)
      throw std::invalid_argument(kInsecureEndpointMessage);
}

}  // namespace tarnwick::updater
