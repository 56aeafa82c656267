/*
 * Checks manifest reading, date validation, endpoint URLs and the platform key. Failures are
 * compared by their exact message, so rewording an error in the code under test breaks these
 * tests.
 */
#include "host/updater/manifest.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "host/updater/endpoint_url.h"
#include "host/updater/platform.h"

namespace tarnwick::updater {
namespace {

using nlohmann::json;

// Parses and then looks up one fixed platform, so errors from both steps come out as text and the
// result does not depend on the machine. An empty result means both succeeded. Only
// std::runtime_error is caught; another exception type fails the test.
std::string errorOf(const json& manifest) {
  try {
    const auto m = parseReleaseManifest(manifest);
    m.archiveFor("linux-x86_64");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(UpdaterManifest, PicksThisPlatformsEntry) {
  // Has both top-level fields and a platform map, to show that the map wins. The version starts
  // with `v`, which the parsed form drops, and the date has a fraction and an offset.
  const json j = json::parse(R"({
    "version": "v2.0.7", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00.5+01:00",
    "url": "https://top/ignored", "signature": "ignored",
    "platforms": {"darwin-x86_64": {"url": "https://a/mac", "signature": "m"},
                  "linux-x86_64": {"url": "https://a/linux", "signature": "l"}}})");
  const auto m = parseReleaseManifest(j);
  EXPECT_EQ(m.version.toString(), "2.0.7");
  EXPECT_EQ(m.notes, "Fixes");
  EXPECT_EQ(m.pubDate, "2026-12-01T10:00:00.5+01:00");
  EXPECT_EQ(m.archiveFor("linux-x86_64").url, "https://a/linux");
  EXPECT_EQ(m.archiveFor("darwin-x86_64").signature, "m");
}

TEST(UpdaterManifest, TopLevelFieldsServeEveryPlatform) {
  const auto m =
      parseReleaseManifest(json{{"version", "2.0.7"}, {"url", "https://a/x"}, {"signature", "s"}});
  // Without `platforms`, a key that names no real platform still gets the common archive.
  EXPECT_EQ(m.archiveFor("anything-at-all").url, "https://a/x");
  EXPECT_FALSE(m.notes);
  EXPECT_FALSE(m.pubDate);
}

TEST(UpdaterManifest, ReportsWhatIsWrong) {
  // Most rows fail while parsing, but the manifest with only a darwin entry parses and fails in
  // the lookup. For version `2.0` the version parser's own reason comes through. The three dates
  // fail at different stages: `yesterday` at its first character, February 30 in the range check
  // because 2026 has 28 days in that month, and the last because the text ends where an offset is
  // required.
  const std::pair<json, std::string> cases[] = {
      {json{{"url", "u"}, {"signature", "s"}}, "missing field `version`"},
      {json{{"version", 7}, {"url", "u"}, {"signature", "s"}},
       "invalid type: number, expected a string for field `version`"},
      {json{{"version", "2.0"}, {"url", "u"}, {"signature", "s"}},
       "unexpected end of input after minor version number"},
      {json{{"version", "2.0.7"}, {"signature", "s"}},
       "the `url` field was not set on the updater response"},
      {json{{"version", "2.0.7"}, {"url", "u"}},
       "the `signature` field was not set on the updater response"},
      {json{{"version", "2.0.7"},
            {"platforms", {{"darwin-x86_64", {{"url", "u"}, {"signature", "s"}}}}}},
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {json{{"version", "2.0.7"}, {"platforms", {{"linux-x86_64", {{"url", "u"}}}}}},
       "missing field `signature`"},
      {json{{"version", "2.0.7"}, {"pub_date", "yesterday"}, {"url", "u"}, {"signature", "s"}},
       "invalid value for `pub_date`: input contains invalid characters"},
      {json{{"version", "2.0.7"},
            {"pub_date", "2026-02-30T00:00:00Z"},
            {"url", "u"},
            {"signature", "s"}},
       "invalid value for `pub_date`: input is out of range"},
      {json{{"version", "2.0.7"},
            {"pub_date", "2026-02-03T00:00:00"},
            {"url", "u"},
            {"signature", "s"}},
       "invalid value for `pub_date`: premature end of input"},
      {json::array(), "invalid type: array, expected the update manifest object"},
  };
  for (const auto& [manifest, message] : cases) EXPECT_EQ(errorOf(manifest), message) << manifest;
}

TEST(UpdaterRfc3339, AcceptsTheCommonForms) {
  // In order: the plain form; lower-case letters with a leap day and second 60; a space as
  // separator with a negative offset; and a nine-digit fraction.
  for (const char* ok : {"2026-12-18T14:00:00Z", "2024-02-29t23:59:60z",
                         "2026-12-18 14:00:00-05:30", "2026-12-18T14:00:00.123456789+00:00"})
    EXPECT_NO_THROW(validateRfc3339(ok)) << ok;
}

TEST(UpdaterEndpointUrl, SubstitutesLiteralAndEncodedVariables) {
  // The values are percent-encoded when inserted: `+` becomes `%2B` and the space `%20`.
  EXPECT_EQ(substituteUrlVariables("https://h/{{target}}/{{arch}}/{{current_version}}", "2.0.6+b 1",
                                   "linux", "x86_64"),
            "https://h/linux/x86_64/2.0.6%2Bb%201");
  // Endpoints may arrive with their braces already encoded, in upper or lower case hex, and also
  // in the query.
  EXPECT_EQ(substituteUrlVariables(
                "https://h/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d?v=%7B%7Bcurrent_version%7D%7D",
                "2.0.6", "darwin", "aarch64"),
            "https://h/darwin-aarch64?v=2.0.6");
  EXPECT_EQ(substituteUrlVariables("https://h/v1/updater/app-k4pz8wq2mx7r1bte", "2.0.6", "linux",
                                   "x86_64"),
            "https://h/v1/updater/app-k4pz8wq2mx7r1bte");
  // An unknown name and a placeholder that is never closed stay as written instead of causing an
  // error.
  EXPECT_EQ(substituteUrlVariables("https://h/{{other}}/{{target", "2.0.6", "linux", "x86_64"),
            "https://h/{{other}}/{{target");
}

TEST(UpdaterEndpointUrl, OnlyHttpsEndpointsAreAccepted) {
  // The scheme is matched without regard to case.
  EXPECT_NO_THROW(requireSecureEndpoints({"https://updates.example/v1", "HTTPS://b/x"}));
  for (const char* bad :
       {"http://updates.example/v1", "file:///tmp/x", "https://", "updates.example"}) {
    try {
      // The good endpoint comes first, so a check that stopped after one entry would be caught.
      requireSecureEndpoints({"https://ok/x", bad});
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(),
                   "The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
}

TEST(UpdaterPlatform, KeyJoinsOsAndArchitecture) {
  // This relation holds on any machine; the literal key below is expected only where the build
  // target is known.
  EXPECT_EQ(platformKey(), targetOsWord() + "-" + targetArchWord());
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(platformKey(), "linux-x86_64");
#endif
}

}  // namespace
}  // namespace tarnwick::updater
