/*
 * Parses, prints and orders semantic versions. Parsing moves one position through the three
 * numbers, then splits what remains into pre-release and build identifiers, which are kept as
 * text. Both orderings compare the numbers first and then the identifier lists through the same
 * helpers; they differ in whether build metadata breaks a tie. Malformed input is reported as
 * std::invalid_argument.
 */
#include "host/updater/semver.h"

#include <stdexcept>

namespace tarnwick::updater {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Empty text is not numeric, although the loop finds nothing wrong with it.
bool isNumeric(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return !s.empty();
}

// Reads digits from pos and leaves pos at the first character that is not one; judging that
// character is up to the caller.
std::uint64_t parseNumber(std::string_view text, std::size_t& pos, const char* what) {
  if (pos >= text.size())
    throw std::invalid_argument(std::string("empty string, expected a ") + what);
  if (!isDigit(text[pos]))
    throw std::invalid_argument("unexpected character '" + std::string(1, text[pos]) +
                                "' while parsing " + what);
  // A lone "0" is accepted, "02" is not.
  if (text[pos] == '0' && pos + 1 < text.size() && isDigit(text[pos + 1]))
    throw std::invalid_argument(std::string("invalid leading zero in ") + what);
  std::uint64_t value = 0;
  while (pos < text.size() && isDigit(text[pos])) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a next digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers
    // the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10)
      throw std::invalid_argument(std::string("value out of range in ") + what);
    value = value * 10 + digit;
    ++pos;
  }
  return value;
}

void expectDot(std::string_view text, std::size_t& pos, const char* after) {
  if (pos >= text.size())
    throw std::invalid_argument(std::string("unexpected end of input after ") + after);
  if (text[pos] != '.')
    throw std::invalid_argument("unexpected character '" + std::string(1, text[pos]) + "' after " +
                                after);
  ++pos;
}

// Splits at dots and refuses empty segments. Empty text counts as one empty segment, which is why
// "2.0.6-" and "2.0.6+" fail.
std::vector<std::string> parseIdentifiers(std::string_view text, bool numericNoLeadingZero,
                                          const char* what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    std::string_view id =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (id.empty()) throw std::invalid_argument(std::string("empty identifier segment in ") + what);
    for (char c : id)
      if (!isIdentChar(c))
        throw std::invalid_argument("unexpected character '" + std::string(1, c) + "' in " + what);
    // Applies to all-digit identifiers alone: "01" is refused, while "0" and "0a" pass.
    if (numericNoLeadingZero && isNumeric(id) && id.size() > 1 && id[0] == '0')
      throw std::invalid_argument(std::string("invalid leading zero in ") + what);
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers are compared as digit strings, so their length is not limited by an integer
// type. Once leading zeros are gone the longer one is larger, so "11" ranks above "2"; at equal
// length, text order is numeric order.
std::strong_ordering compareIdentifier(const std::string& a, const std::string& b) {
  const bool an = isNumeric(a), bn = isNumeric(b);
  if (an && bn) {
    // Build metadata may carry leading zeros; compare the digits that count.
    std::string_view x = a, y = b;
    while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
    while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
    if (x.size() != y.size()) return x.size() <=> y.size();
    return x.compare(y) <=> 0;
  }
  // A number ranks below a word: "alpha.1" comes before "alpha.beta".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first differing pair decides. If one list is a prefix of the other, the shorter ranks lower,
// so "alpha" comes before "alpha.1" and an empty list before a filled one.
std::strong_ordering compareIdentifiers(const std::vector<std::string>& a,
                                        const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto c = compareIdentifier(a[i], b[i]);
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // An empty out stands for "no identifier yet", which holds because parsed identifiers are not
    // empty.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

SemVer SemVer::parse(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) throw std::invalid_argument("empty string, expected a semver version");
  SemVer v;
  std::size_t pos = 0;
  v.major = parseNumber(text, pos, "major version number");
  expectDot(text, pos, "major version number");
  v.minor = parseNumber(text, pos, "minor version number");
  expectDot(text, pos, "minor version number");
  v.patch = parseNumber(text, pos, "patch version number");
  std::string_view rest = text.substr(pos);
  if (rest.empty()) return v;
  // This first character settles the split: after "+" a later "-" is part of the build metadata,
  // as in "1.0.0+a-b".
  if (rest[0] != '-' && rest[0] != '+')
    throw std::invalid_argument("unexpected character '" + std::string(1, rest[0]) +
                                "' after patch version number");
  std::string_view pre, build;
  if (rest[0] == '-') {
    const std::size_t plus = rest.find('+');
    // The length is plus - 1 because the leading "-" is skipped. For "-rc.1+build.05" plus is 5,
    // which gives "rc.1" and "build.05".
    pre = rest.substr(1, plus == rest.npos ? rest.npos : plus - 1);
    if (plus != rest.npos) build = rest.substr(plus + 1);
    v.preRelease = parseIdentifiers(pre, true, "pre-release identifier");
    if (plus != rest.npos) v.build = parseIdentifiers(build, false, "build metadata");
  } else {
    v.build = parseIdentifiers(rest.substr(1), false, "build metadata");
  }
  return v;
}

std::string SemVer::toString() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!preRelease.empty()) out += "-" + join(preRelease);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering comparePrecedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Must come before the list comparison, which would rank the empty list of a release lowest
  // instead of highest.
  if (a.preRelease.empty() != b.preRelease.empty())
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return compareIdentifiers(a.preRelease, b.preRelease);
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.preRelease.empty() != b.preRelease.empty())
    return a.preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compareIdentifiers(a.preRelease, b.preRelease); c != 0) return c;
  // Reached when all else is equal; a version without build metadata then ranks below one with it.
  return compareIdentifiers(a.build, b.build);
}

// Equality follows the ordering, not the stored text, so "2.0.6+007" equals "2.0.6+7".
bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

}  // namespace tarnwick::updater
