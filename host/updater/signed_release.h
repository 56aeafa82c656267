#pragma once
// What a release signature vouches for besides the archive bytes: its trusted comment names
// the release's version, so an older signed release cannot be offered under a newer number.
//
// Trusted comment format (written by scripts/sign-release.sh), tokens separated by spaces:
//   timestamp:<unix seconds> file:<archive name> version:<semantic version>
// Only the one "version:" token is read; the other tokens are informational.
#include <optional>
#include <string_view>

#include "host/updater/minisign.h"
#include "host/updater/semver.h"

namespace tarnwick::updater {

// The version named by the trusted comment; nullopt when there is no single "version:"
// token. Throws std::invalid_argument when the token holds no semantic version.
std::optional<SemVer> versionInTrustedComment(std::string_view comment);

// Checks, with the global signature (trusted comment authenticity) already verified, that the
// signed version equals the offered one exactly and is newer than the running one. Throws
// std::runtime_error with the reason otherwise.
void requireSignedVersion(const MinisignSignature& signature, const SemVer& offered,
                          const SemVer& running);

}  // namespace tarnwick::updater
