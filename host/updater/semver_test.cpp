/*
 * Checks version parsing, the refusal of malformed text and the two orderings. The full ordering
 * is tested along an ascending chain, while comparePrecedence gets pairs in which build metadata
 * must not change the result.
 */
#include "host/updater/semver.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tarnwick::updater {
namespace {

TEST(UpdaterSemVer, ParsesAllParts) {
  const SemVer v = SemVer::parse("v1.22.333-rc.1+build.05");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  EXPECT_EQ(v.preRelease, (std::vector<std::string>{"rc", "1"}));
  // The leading zero survives because build identifiers are kept as text; in a pre-release "05"
  // would be refused.
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "05"}));
  EXPECT_EQ(v.toString(), "1.22.333-rc.1+build.05");
  EXPECT_EQ(SemVer::parse("vv2.0.7").toString(), "2.0.7");
}

TEST(UpdaterSemVer, RefusesMalformedVersions) {
  // The last entry has twenty nines, more than a 64-bit number can hold, so it reaches the range
  // check.
  for (const char* bad :
       {"", "v", "2", "2.0", "2.0.", "2.0.x", "02.0.6", "2.0.6-", "2.0.6+", "2.0.6-rc..1",
        "2.0.6-01", "2.0.6 ", "2.0.6_beta", "99999999999999999999.0.0"}) {
    EXPECT_THROW(SemVer::parse(bad), std::invalid_argument) << bad;
  }
}

TEST(UpdaterSemVer, OrdersByPrecedence) {
  // Each version ranks strictly below the next.
  const char* ascending[] = {
      "1.9.9",         "2.0.5",          "2.0.6-alpha", "2.0.6-alpha.1", "2.0.6-alpha.beta",
      "2.0.6-beta.2",  "2.0.6-beta.11",  "2.0.6-rc.1",  "2.0.6",         "2.0.6+build.1",
      "2.0.6+build.2", "2.0.6+build.10", "2.0.7",       "2.1.0",         "10.0.0"};
  // Comparing neighbours is enough as long as the order is transitive. A new entry must go in at
  // its rank.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(SemVer::parse(ascending[i]), SemVer::parse(ascending[i + 1]))
        << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(SemVer::parse("v2.0.6"), SemVer::parse("2.0.6"));
  EXPECT_EQ(SemVer::parse("2.0.6+007"), SemVer::parse("2.0.6+7"));
}

TEST(UpdaterSemVer, BuildMetadataDoesNotMakeAReleaseNewer) {
  struct Case {
    const char* offered;
    const char* running;
    int expected;  // sign of comparePrecedence
  } cases[] = {{"2.0.6+1", "2.0.6", 0},
               {"2.0.6", "2.0.6+9", 0},
               {"2.0.7+1", "2.0.6", 1},
               {"2.0.6-rc.1+x", "2.0.6", -1},
               {"2.0.5+99", "2.0.6", -1}};
  for (const auto& c : cases) {
    const auto order = comparePrecedence(SemVer::parse(c.offered), SemVer::parse(c.running));
    // Folds the ordering into -1, 0 or 1, so that it can be compared with the table and printed.
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.expected) << c.offered << " vs " << c.running;
  }
}

}  // namespace
}  // namespace tarnwick::updater
