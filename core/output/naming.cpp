/*
 * Builds suggested output names from input names in two ways. outputFileName takes baseName, adds
 * suffix and extension, and sanitises the joined text, so an input without a dot contributes no
 * stem. sameFormatTarget instead keeps such a name whole, falls back to png, and leaves the
 * characters as they are.
 */
#include "core/output/naming.h"

#include <cstdint>

namespace tarnwick::output {
namespace {

bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Length of the UTF-8 sequence starting at s[i] and the number of UTF-16 code units its
// character takes. A malformed byte counts as one character of one unit.
std::pair<std::size_t, int> utf8Character(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  // Bytes 0x80 to 0xC1 get 0: they are continuation bytes or leads that no valid sequence uses.
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                       : lead >= 0xE0                ? 3
                       : lead >= 0xC2                ? 2
                                                     : 0;
  // The length test comes first so that the loop below cannot read past the end of s.
  if (length == 0 || i + length > s.size()) return {1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return {1, 1};
  }
  // Four-byte sequences lie outside the BMP and take a surrogate pair in UTF-16, hence two units.
  return {length, length == 4 ? 2 : 1};
}

// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 sequences pass through
// untouched.
char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string baseName(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(fileName.substr(0, dot));
}

std::string sanitizeFileName(std::string_view name) {
  std::string out;
  // Enough for the result: a character gives no more underscores than it has bytes.
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    if (keptAsIs(static_cast<unsigned char>(name[i]))) {
      out.push_back(name[i++]);
      continue;
    }
    // The length is at least 1, so the loop moves on even at a malformed byte.
    auto [length, units] = utf8Character(name, i);
    out.append(static_cast<std::size_t>(units), '_');
    i += length;
  }
  return out;
}

std::string outputFileName(std::string_view inputName, std::string_view extension,
                           std::string_view suffix) {
  std::string name = baseName(inputName);
  if (!suffix.empty()) {
    name += '-';
    name += suffix;
  }
  name += '.';
  name += extension;
  return sanitizeFileName(name);
}

SameFormatTarget sameFormatTarget(std::string_view fileName) {
  SameFormatTarget target;
  auto dot = fileName.rfind('.');
  // A trailing dot counts as no extension: "scan." gets png and, not ending in ".png", keeps its
  // dot in the stem.
  if (dot == std::string_view::npos || dot + 1 == fileName.size()) {
    target.extension = "png";
  } else {
    for (char c : fileName.substr(dot + 1)) target.extension.push_back(toLower(c));
  }
  // The stem drops a final "." + extension only when the name really ends that way, so a
  // name without one ("scan") keeps itself whole.
  const std::string ending = "." + target.extension;
  // The size test guards the subtraction in the loop, which would wrap for a name shorter than the
  // ending.
  bool endsWithExtension = fileName.size() >= ending.size();
  for (std::size_t k = 0; endsWithExtension && k < ending.size(); ++k) {
    endsWithExtension = toLower(fileName[fileName.size() - ending.size() + k]) == ending[k];
  }
  target.stem = std::string(endsWithExtension ? fileName.substr(0, fileName.size() - ending.size())
                                              : fileName);
  target.mediaType = target.extension == "jpg" ? "image/jpeg" : "image/" + target.extension;
  return target;
}

}  // namespace tarnwick::output
