/*
 * Ties a signature to one version. versionInTrustedComment picks the version token out of the
 * comment's blank-separated tokens, and requireSignedVersion compares it with the offered and the
 * running version, turning each failure into a std::runtime_error with its reason. The signature
 * itself is not checked here.
 */
#include "host/updater/signed_release.h"

#include <stdexcept>
#include <string>

namespace tarnwick::updater {

std::optional<SemVer> versionInTrustedComment(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  std::optional<std::string_view> found;
  std::size_t pos = 0;
  while (pos < comment.size()) {
    const std::size_t start = comment.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    const std::string_view token = comment.substr(start, end - start);
    // The token must begin with the key, so "file:version:1.0.0" does not count.
    if (token.starts_with(kKey)) {
      if (found) return std::nullopt;  // two versions: neither counts
      found = token.substr(kKey.size());
    }
    pos = end;
  }
  if (!found) return std::nullopt;
  return SemVer::parse(*found);
}

void requireSignedVersion(const MinisignSignature& signature, const SemVer& offered,
                          const SemVer& running) {
  std::optional<SemVer> signedVersion;
  try {
    signedVersion = versionInTrustedComment(signature.trustedComment);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("The signed release names no valid version: " + std::string(e.what()));
  }
  if (!signedVersion) throw std::runtime_error("The signed release names no version");
  // Exact, build metadata included: the signature is for this release and no other.
  if (!(*signedVersion == offered) || signedVersion->toString() != offered.toString())
    throw std::runtime_error("The signed release is version " + signedVersion->toString() +
                             ", not the offered " + offered.toString());
  // Build metadata counts above but not here: with 2.1.0 running, a signed and offered 2.1.0+5
  // matches yet is refused as no newer.
  if (comparePrecedence(*signedVersion, running) <= 0)
    throw std::runtime_error("The signed release " + signedVersion->toString() +
                             " is not newer than the running version " + running.toString());
}

}  // namespace tarnwick::updater
