// Mutated inputs for the parsers that read what the network hands us: they either accept or
// throw their own error type, and never read out of bounds (run under a sanitizer to see that).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/updater/manifest.h"
#include "host/updater/minisign.h"
#include "host/updater/semver.h"

namespace tarnwick::updater {
namespace {

// A fixed xorshift sequence, so every run tries the same inputs.
class Mutator {
 public:
  std::string mutate(std::string s) {
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < edits; ++i) {
      const std::size_t at = s.empty() ? 0 : next() % s.size();
      switch (next() % 4) {
        case 0:
          if (!s.empty()) s[at] = static_cast<char>(next());
          break;
        case 1:
          s.insert(at, 1, kInteresting[next() % (sizeof(kInteresting) - 1)]);
          break;
        case 2:
          if (!s.empty()) s.erase(at, 1 + next() % 8);
          break;
        case 3:
          s = s.substr(0, at);
          break;
      }
    }
    return s;
  }

 private:
  static constexpr char kInteresting[] = "\n\r=+/.-v0:ZT \x80\xff";
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

// Made once with the minisign tool over the bytes {1, 2, 3}; the secret key was thrown away.
constexpr const char* kPublicKey =
    "untrusted comment: minisign public key B41641F077F15015\n"
    "RWQVUPF38EEWtP/5FqTtv13huEOOW5n1s4M3A5cZylZijI4Mi+dntd0R\n";
constexpr const char* kSignatures[] = {
    "untrusted comment: signature from minisign secret key\n"
    "RUQVUPF38EEWtDcL62v3XwvWMvvZ4P14zrumLrecCw6IbmZJExDYfQE/RigA5Jxo4CLf/"
    "+iMV9e2n8MAcewMEtNfTfsTvLIFDgU=\n"
    "trusted comment: fuzz seed\n"
    "hKUNSkiEacr78f3veQfVMsgjzcpdw32uRHMDTZa+Hhw513Lm+mf5Ecv/js7oZ/V7PJxqnzh9HCCPw40FAfgpDg==\n",
    "untrusted comment: signature from minisign secret key\n"
    "RWQVUPF38EEWtOwkJDcao2tgP85nHCyTzlp6SOeYKh1mWqYkafiJlayZpyc/jkc78QU1B3KTemq5TZCY8CRfgi/"
    "A95Ir3uJxWws=\n"
    "trusted comment: fuzz seed\n"
    "XMk6tuo+2T9a6fNCAH/C9QU39ig7WwiZnXg844msoz5RS80x21hOOLIlL5RbtLYJ/DBrVq261pgPJFKNhNNVDw==\n",
};
const std::vector<std::uint8_t> kData = {1, 2, 3};

TEST(UpdaterParserFuzz, SeedsAreValid) {
  for (const char* sig : kSignatures)
    EXPECT_NO_THROW(
        verifyMinisign(MinisignPublicKey::parse(kPublicKey), MinisignSignature::parse(sig), kData));
}

TEST(UpdaterParserFuzz, MinisignTextNeverCrashes) {
  Mutator m;
  for (int i = 0; i < 20000; ++i) {
    // Mostly one side mutated, so that the other parses and the verifier is reached.
    const std::string key = i % 3 == 0 ? m.mutate(kPublicKey) : kPublicKey;
    const std::string sig =
        i % 3 == 1 ? std::string(kSignatures[i % 2]) : m.mutate(kSignatures[i % 2]);
    try {
      verifyMinisign(MinisignPublicKey::parse(key), MinisignSignature::parse(sig), kData);
    } catch (const MinisignError&) {
    }
    try {
      decodeBase64(m.mutate("aGVsbG8gd29ybGQ="));
    } catch (const std::invalid_argument&) {
    }
  }
}

TEST(UpdaterParserFuzz, VersionsAndDatesNeverCrash) {
  Mutator m;
  for (int i = 0; i < 20000; ++i) {
    try {
      SemVer::parse(m.mutate("v2.0.7-rc.1+build.5"));
    } catch (const std::invalid_argument&) {
    }
    try {
      validateRfc3339(m.mutate("2026-12-18T14:00:00.123+01:00"));
    } catch (const std::invalid_argument&) {
    }
  }
}

TEST(UpdaterParserFuzz, ManifestsNeverCrash) {
  Mutator m;
  const std::string manifest =
      R"({"version":"2.0.7","notes":"n","pub_date":"2026-12-18T14:00:00Z",)"
      R"("platforms":{"linux-x86_64":{"url":"https://a/b","signature":"c"}}})";
  for (int i = 0; i < 5000; ++i) {
    const auto json = nlohmann::json::parse(m.mutate(manifest), nullptr, false);
    if (json.is_discarded()) continue;
    try {
      parseReleaseManifest(json).archiveFor("linux-x86_64");
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
}  // namespace tarnwick::updater
