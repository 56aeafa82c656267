/*
 * Names a format from leading bytes by trying fixed signatures first, then the brand of an ISO
 * media file, and last the SVG test, the only one that has to scan text. The SVG test can also be
 * called alone, and it works on a view of the caller's bytes, without changing them.
 */
#include "core/image/format_sniff.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tarnwick::image {
namespace {

// The size test comes first because std::equal has no bound of its own on the bytes. The cast lets
// "\x89" match byte 137 even where char is signed.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + at,
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// An ISO media file's brand: HEIF and AVIF share the container.
std::string_view isoBrandExtension(std::span<const std::uint8_t> bytes) {
  // The brand fills bytes 8 to 11, so fewer than 12 bytes cannot be judged. Compatible brands
  // listed after it are not looked at.
  if (!startsWith(bytes, 4, "ftyp") || bytes.size() < 12) return "";
  const std::string brand(bytes.begin() + 8, bytes.begin() + 12);
  if (brand == "avif" || brand == "avis") return ".avif";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "hevc")
    return ".heic";
  return "";
}

// Only the text is lowered, so `prefix` must be given in lower case.
bool startsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Tries a match only where a '<' stands, so `word` must begin with one.
bool containsNoCase(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (startsNoCase(text.substr(at), word)) return true;
  }
  return false;
}

// The first element after the prolog (comments, processing instructions, a document type
// with its internal subset, blanks), or "" when the text ends first.
std::string_view firstElement(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    i = text.find('<', i);
    if (i == std::string_view::npos) return {};
    const std::string_view rest = text.substr(i);
    std::size_t end;
    // Comments are tested before "<!", which would match them too and end them at the first '>'.
    if (rest.starts_with("<!--")) {
      end = text.find("-->", i + 4);
      if (end == std::string_view::npos) return {};
      i = end + 3;
    } else if (rest.starts_with("<?")) {
      end = text.find("?>", i + 2);
      if (end == std::string_view::npos) return {};
      i = end + 2;
    } else if (rest.starts_with("<!")) {
      int brackets = 0;
      std::size_t j = i + 2;
      // In <!DOCTYPE svg [<!ENTITY a "b">]> the entity's '>' is met at depth 1 and passed over;
      // the last one, at depth 0, ends the declaration. If none does, i passes the end and the
      // outer loop stops.
      for (; j < text.size(); ++j) {
        if (text[j] == '[')
          ++brackets;
        else if (text[j] == ']')
          --brackets;
        else if (text[j] == '>' && brackets <= 0)
          break;
      }
      i = j + 1;
    } else {
      std::size_t j = i + 1;
      // The name is held to 127 characters. A closing tag such as "</svg>" gives an empty name, as
      // '/' is not accepted.
      while (j < text.size() && j - i < 128 &&
             (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == ':' ||
              text[j] == '-' || text[j] == '_' || text[j] == '.')) {
        ++j;
      }
      return text.substr(i + 1, j - i - 1);
    }
  }
  return {};
}

}  // namespace

bool looksLikeSvg(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto start = text.find_first_not_of(" \t\r\n\f\v");
  if (start == std::string_view::npos || text[start] != '<') return false;
  text.remove_prefix(start);
  if (startsNoCase(text, "<?xml") || startsNoCase(text, "<svg")) return true;
  std::string element(firstElement(text));
  for (char& c : element) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (element == "svg" || element.ends_with(":svg")) return true;
  // Catches a drawing inside another root: "<html><svg>" has the first element "html" but still
  // counts.
  return containsNoCase(text.substr(0, 4096), "<svg");
}

std::string_view extensionFromBytes(std::span<const std::uint8_t> bytes) {
  struct Magic {
    std::size_t at;
    std::string_view bytes;
    std::string_view extension;
  };
  // Signatures with zero bytes state their length, because a view made from a plain literal ends
  // at the first zero: the ".ico" one would be empty and match any input.
  static constexpr Magic kMagic[] = {
      {0, "%PDF-", ".pdf"},
      {0, "\x89PNG\r\n\x1a\n", ".png"},
      {0, "\xFF\xD8\xFF", ".jpg"},
      {0, "GIF87a", ".gif"},
      {0, "GIF89a", ".gif"},
      {8, "WEBP", ".webp"},
      {0, "BM", ".bmp"},
      {0, std::string_view("II*\0", 4), ".tif"},
      {0, std::string_view("MM\0*", 4), ".tif"},
      {0, std::string_view("\0\0\1\0", 4), ".ico"},
      {0, "8BPS", ".psd"},
  };
  for (const auto& m : kMagic) {
    // The entry at offset 8 counts only when "RIFF" opens the bytes.
    if (startsWith(bytes, m.at, m.bytes) && (m.at == 0 || startsWith(bytes, 0, "RIFF")))
      return m.extension;
  }
  if (auto iso = isoBrandExtension(bytes); !iso.empty()) return iso;
  if (looksLikeSvg(bytes)) return ".svg";
  return "";
}

}  // namespace tarnwick::image
