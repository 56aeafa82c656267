#pragma once
// The update manifest an endpoint answers with, and the parts of it this build uses.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/updater/semver.h"

namespace tarnwick::updater {

struct ReleaseManifest {
  SemVer version;
  std::string versionText;  // as given, for the update record
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;  // RFC 3339 text, validated

  struct Archive {
    std::string url;        // where the update archive is
    std::string signature;  // base64 of the .minisig text
  };
  // Per-platform entries when the manifest has `platforms`; otherwise empty and `common` holds
  // the top-level `url` and `signature`.
  std::optional<std::map<std::string, Archive>> platforms;
  Archive common;

  // The archive for a platform key; throws std::runtime_error "the platform `<key>` was not
  // found on the response `platforms` object".
  const Archive& archiveFor(const std::string& platformKey) const;
};

// Reads a manifest. Throws std::runtime_error with the reader's message: a missing or
// mistyped field ("missing field `version`"), a bad version (the version parser's reason),
// "invalid value for `pub_date`: ...", or a manifest without `platforms` lacking `url` or
// `signature`.
ReleaseManifest parseReleaseManifest(const nlohmann::json& json);

// Validates an RFC 3339 date-time ("2026-12-18T14:00:00Z", "...+02:00", fractions allowed);
// throws std::invalid_argument with the reason.
void validateRfc3339(const std::string& text);

}  // namespace tarnwick::updater
