/*
 * Turns the JSON an update endpoint returns into a ReleaseManifest, or throws std::runtime_error
 * at the first field that does not fit. Fields are read through two helpers that separate absent
 * from mistyped values, and the version and date are validated on the way. The result carries
 * either the per-platform map or the single common archive, and archiveFor later answers from
 * whichever was filled.
 */
#include "host/updater/manifest.h"

#include <stdexcept>

namespace tarnwick::updater {
namespace {

using nlohmann::json;

std::string typeName(const json& v) { return v.type_name(); }

// An explicit null counts as absent; a value of another type is an error, not a missing field.
std::optional<std::string> optionalString(const json& obj, const char* field) {
  const auto it = obj.find(field);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    throw std::runtime_error(std::string("invalid type: ") + typeName(*it) +
                             ", expected a string for field `" + field + "`");
  return it->get<std::string>();
}

// Absent and null give the same message. An empty string is accepted.
std::string requiredString(const json& obj, const char* field) {
  auto value = optionalString(obj, field);
  if (!value) throw std::runtime_error(std::string("missing field `") + field + "`");
  return *value;
}

// Reads exactly `count` decimal digits and accepts no sign or space. The callers ask for at most
// four, so the value cannot overflow an int.
int digits(const std::string& s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) throw std::invalid_argument("premature end of input");
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') throw std::invalid_argument("input contains invalid characters");
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// `allowed` is a set of alternatives for one position, not a sequence.
void expectChar(const std::string& s, std::size_t pos, const char* allowed) {
  if (pos >= s.size()) throw std::invalid_argument("premature end of input");
  for (const char* a = allowed; *a; ++a)
    if (s[pos] == *a) return;
  throw std::invalid_argument("input contains invalid characters");
}

// 2024 and 2000 are leap years, 1900 is not.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// Everything up to the seconds sits at fixed positions, so those 19 characters are read by index;
// only the fraction and the offset vary in length. The date and time ranges are tested last, so a
// text with both a bad month and trailing characters is reported as trailing input.
void validateRfc3339(const std::string& s) {
  const int year = digits(s, 0, 4);
  expectChar(s, 4, "-");
  const int month = digits(s, 5, 2);
  expectChar(s, 7, "-");
  const int day = digits(s, 8, 2);
  expectChar(s, 10, "Tt ");
  const int hour = digits(s, 11, 2);
  expectChar(s, 13, ":");
  const int minute = digits(s, 14, 2);
  expectChar(s, 16, ":");
  const int second = digits(s, 17, 2);
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    // Remembers where the fraction's digits begin, so that a dot with no digit after it is
    // refused.
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) throw std::invalid_argument("input contains invalid characters");
  }
  if (pos >= s.size()) throw std::invalid_argument("premature end of input");
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else {
    expectChar(s, pos, "+-");
    const int offH = digits(s, pos + 1, 2);
    expectChar(s, pos + 3, ":");
    const int offM = digits(s, pos + 4, 2);
    if (offH > 23 || offM > 59) throw std::invalid_argument("input is out of range");
    // An offset such as `+01:00` takes six characters.
    pos += 6;
  }
  if (pos != s.size()) throw std::invalid_argument("trailing input");
  static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) throw std::invalid_argument("input is out of range");
  const int maxDay = monthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  // Second 60 is allowed for leap seconds, at any time of day. For 2026-02-30 the limit is 28, so
  // the day is refused.
  if (day < 1 || day > maxDay || hour > 23 || minute > 59 || second > 60)
    throw std::invalid_argument("input is out of range");
}

ReleaseManifest parseReleaseManifest(const json& manifest) {
  if (!manifest.is_object())
    throw std::runtime_error("invalid type: " + typeName(manifest) +
                             ", expected the update manifest object");
  ReleaseManifest out;
  out.versionText = requiredString(manifest, "version");
  try {
    // The parser's std::invalid_argument is a logic_error, which a handler for std::runtime_error
    // would miss, so it is rethrown with the same text.
    out.version = SemVer::parse(out.versionText);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());
  }
  out.notes = optionalString(manifest, "notes");
  out.pubDate = optionalString(manifest, "pub_date");
  if (out.pubDate) {
    try {
      validateRfc3339(*out.pubDate);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(std::string("invalid value for `pub_date`: ") + e.what());
    }
  }

  const auto platforms = manifest.find("platforms");
  if (platforms != manifest.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      throw std::runtime_error("invalid type: " + typeName(*platforms) +
                               ", expected an object for field `platforms`");
    // Created even when the object has no entries. archiveFor then reports the platform as not
    // found instead of falling back to `common`.
    out.platforms.emplace();
    // Every entry is checked, also those for other platforms, so one incomplete entry rejects the
    // whole manifest.
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object())
        throw std::runtime_error("invalid type: " + typeName(entry) + ", expected an object for `" +
                                 key + "`");
      (*out.platforms)[key] = {requiredString(entry, "url"), requiredString(entry, "signature")};
    }
    return out;
  }
  // Read as optional so that a missing value gets its own message instead of the one from
  // requiredString.
  const auto url = optionalString(manifest, "url");
  if (!url) throw std::runtime_error("the `url` field was not set on the updater response");
  const auto signature = optionalString(manifest, "signature");
  if (!signature)
    throw std::runtime_error("the `signature` field was not set on the updater response");
  out.common = {*url, *signature};
  return out;
}

// Without a platform map the key is ignored. The reference points into this manifest and must not
// outlive it.
const ReleaseManifest::Archive& ReleaseManifest::archiveFor(const std::string& platformKey) const {
  if (!platforms) return common;
  const auto it = platforms->find(platformKey);
  if (it == platforms->end())
    throw std::runtime_error("the platform `" + platformKey +
                             "` was not found on the response `platforms` object");
  return it->second;
}

}  // namespace tarnwick::updater
