/*
 * Turns a suggested name into a free path in a folder. bareFileName strips folders and invisible
 * characters and shortens the result through fitFileName; uniquePath then tries numbered
 * candidates until one is neither on disk nor held. It creates nothing: the caller writes the
 * file, and names of unfinished writes come in through isHeld.
 */
#include "core/output/unique_name.h"

#include <system_error>

namespace tarnwick::output {
namespace {

// Unicode general category Cf (format characters): invisible, and able to disguise a name
// (U+202E turns "gpj.exe" into what reads as "exe.jpg").
bool isFormatCharacter(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}};
  for (const auto& [low, high] : ranges)
    if (c >= low && c <= high) return true;
  return false;
}

// Length of the UTF-8 sequence starting with lead, 0 when lead cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Cuts text to at most maxBytes without splitting a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte left out; while it is a continuation byte the cut would split a
  // character. Two three-byte characters cut at 4 step back to 3, keeping one.
  std::size_t end = maxBytes;
  while (end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

}  // namespace

std::string bareFileName(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  // A name ending in a slash becomes empty here and ends up as "download".
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    const auto c = static_cast<unsigned char>(suggested[i]);
    const std::size_t n = sequenceLength(c);
    bool whole = n > 0 && i + n <= suggested.size();
    for (std::size_t k = 1; whole && k < n; ++k)
      whole = isContinuation(static_cast<unsigned char>(suggested[i + k]));
    if (!whole) {  // a stray byte is kept as it is; only whole characters are judged
      name.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits: five, four or three for lengths 2, 3 and 4. For E2
    // 80 AE the value goes 0x2, 0x80, 0x202E, a format character, so all three bytes are left out.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(suggested[i + k]) & 0x3F);
    // C0 controls, DEL and the C1 range.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (!control && !isFormatCharacter(cp)) name.append(suggested.substr(i, n));
    i += n;
  }
  // Tested after the removal, because dropping a character can create these names: two dots with
  // U+200B between them become "..".
  if (name.empty() || name == "." || name == "..") return "download";
  return fitFileName(name);
}

std::string fitFileName(std::string_view name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  std::string_view extension;
  // A leading dot starts no extension, and one over 32 bytes, dot included, is treated as part of
  // the stem. Being shorter than maxBytes keeps the subtraction below from wrapping and leaves
  // room for some stem.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 &&
                                        name.size() - dot <= 32 && name.size() - dot < maxBytes)
    extension = name.substr(dot);
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  return std::string(cutUtf8(stem, maxBytes - extension.size())) + std::string(extension);
}

std::string numberedName(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::string counter = " (" + std::to_string(n) + ")";
  auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name) + counter;
  return std::string(name.substr(0, dot)) + counter + std::string(name.substr(dot));
}

std::filesystem::path uniquePath(const std::filesystem::path& folder, std::string_view name,
                                 const std::function<bool(const std::string&)>& isHeld) {
  for (unsigned n = 0;; ++n) {
    // Room for the counter: its digits plus a space and two parentheses. For n = 12 that is 5
    // bytes, so the name is fitted to 250 before numbering and the counter itself is never cut.
    const std::size_t counter = n == 0 ? 0 : std::to_string(n).size() + 3;
    std::string candidate = numberedName(fitFileName(name, kMaxFileNameBytes - counter), n);
    std::filesystem::path path = folder / candidate;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing still takes the
    // name.
    bool taken = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    // An empty isHeld, the default, must not be called: std::function would throw.
    if (!taken && !(isHeld && isHeld(candidate))) return path;
  }
}

}  // namespace tarnwick::output
