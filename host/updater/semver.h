#pragma once
// Semantic versions (major.minor.patch[-pre.release][+build]) as the update manifest and the
// configuration give them. Leading "v" characters are ignored.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers, empty for a release
  std::vector<std::string> build;       // build metadata identifiers

  // Parses a version; throws std::invalid_argument with a readable reason.
  static SemVer parse(std::string_view text);

  // "1.2.3-rc.1+b5"
  std::string toString() const;
};

// Precedence order: major, minor, patch, then pre-release (a release ranks above its
// pre-releases; numeric identifiers compare as numbers and rank below alphanumeric ones),
// then build metadata compared the same way, so that versions differing only in build
// metadata still have a definite order.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);

// Precedence alone (build metadata ignored), as semantic versioning defines it: the order
// that decides whether a release is newer. "2.0.6+1" is not newer than "2.0.6".
std::strong_ordering comparePrecedence(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

}  // namespace tarnwick::updater
