/*
 * Tests parsing, verification and base64 decoding against signatures made during the run. The
 * suite creates one scratch folder, two key pairs and one large data file, which the fixture's
 * tests share and leave unchanged. Most verification cases go through verifyError(), which runs
 * the in-memory and the file route on the same input and returns the message, or an empty string
 * on success. The base64 test needs none of this and stands outside the fixture.
 */
#include "host/updater/minisign.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "host/updater/test_support.h"
#include "host/updater/unique_fd.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;
using testing::MinisignKeyPair;
using testing::ScratchDir;

class UpdaterMinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new ScratchDir("minisign");
    keyA = new MinisignKeyPair(*dir / "a");
    keyB = new MinisignKeyPair(*dir / "b");
    // The product below wraps in 32-bit unsigned arithmetic, which is well defined, so each run
    // writes the same bytes. At 1300000 bytes the file exceeds the 1048576-byte read buffer of
    // verifyMinisignFile().
    std::string bytes;
    // Over a megabyte: the file is hashed in more than one piece.
    for (std::uint32_t i = 0; i < 1300000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
    testing::writeFile(*dir / "release.tar.gz", bytes);
  }
  static void TearDownTestSuite() {
    // The key pairs were made on paths inside dir, so they go before it.
    delete keyA;
    delete keyB;
    delete dir;
  }
  static std::vector<std::uint8_t> data() {
    const std::string s = testing::readFile(*dir / "release.tar.gz");
    return {s.begin(), s.end()};
  }
  // Verified in memory and from a file; both must come to the same answer.
  static std::string verifyError(const std::string& keyText, const std::string& sigText,
                                 std::vector<std::uint8_t> bytes) {
    // Parsing happens inside the try blocks too, so a parse error is reported like a failed check.
    // Exceptions other than MinisignError are not caught and fail the test.
    std::string inMemory, fromFile;
    try {
      verifyMinisign(MinisignPublicKey::parse(keyText), MinisignSignature::parse(sigText), bytes);
    } catch (const MinisignError& e) {
      inMemory = e.what();
    }
    const fs::path file = *dir / "verified.bin";
    testing::writeFile(file, std::string(bytes.begin(), bytes.end()));
    try {
      const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      verifyMinisignFile(MinisignPublicKey::parse(keyText), MinisignSignature::parse(sigText),
                         fd.get());
    } catch (const MinisignError& e) {
      fromFile = e.what();
    }
    EXPECT_EQ(inMemory, fromFile);
    return inMemory;
  }
  static inline ScratchDir* dir = nullptr;
  static inline MinisignKeyPair* keyA = nullptr;
  static inline MinisignKeyPair* keyB = nullptr;
};

TEST_F(UpdaterMinisignTest, PrehashedAndLegacySignaturesVerify) {
  for (const bool legacy : {false, true}) {
    const std::string sig = keyA->sign(*dir / "release.tar.gz", legacy);
    // Guards the loop itself: without it, both rounds could exercise the same kind of signature
    // unnoticed.
    EXPECT_EQ(MinisignSignature::parse(sig).prehashed, !legacy);
    EXPECT_EQ(verifyError(keyA->publicKeyText(), sig, data()), "") << "legacy=" << legacy;
  }
}

TEST_F(UpdaterMinisignTest, MismatchesAreReported) {
  const std::string sig = keyA->sign(*dir / "release.tar.gz");
  const std::string legacySig = keyA->sign(*dir / "release.tar.gz", true);
  auto flipped = data();
  // One changed bit is enough, both for the hashed and for the legacy form.
  flipped[flipped.size() / 2] ^= 0x01;
  std::string otherComment = sig;
  // The leading newline keeps the search from matching inside "untrusted comment: " on the first
  // line. The searched text is 18 characters long, so the replacement starts at the comment's own
  // first character. The signature over the data stays good and only the global one fails.
  otherComment.replace(otherComment.find("\ntrusted comment: ") + 18, 7, "altered");

  // The key ids differ, so this stops before a signature is checked, hence the different message.
  EXPECT_EQ(verifyError(keyB->publicKeyText(), sig, data()),
            "The signature was created with a different key than the one provided");
  EXPECT_EQ(verifyError(keyA->publicKeyText(), sig, flipped), "The signature verification failed");
  EXPECT_EQ(verifyError(keyA->publicKeyText(), legacySig, flipped),
            "The signature verification failed");
  EXPECT_EQ(verifyError(keyA->publicKeyText(), otherComment, data()),
            "The signature verification failed");
}

TEST_F(UpdaterMinisignTest, MalformedTextIsRefused) {
  const std::string sig = keyA->sign(*dir / "release.tar.gz");
  const std::string key = keyA->publicKeyText();
  std::string badKeyLine = key;
  // Starting at size - 2 skips the final newline and finds the one before the key line. Adding 5
  // reaches that line's fifth character, and '*' is not a base64 symbol.
  badKeyLine[badKeyLine.rfind('\n', badKeyLine.size() - 2) + 5] = '*';
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid encoding in minisign data"},
      {"untrusted comment: x\nnot base64 at all\n", "Invalid encoding in minisign data"},
      {badKeyLine, "Invalid encoding in minisign data"},
  };
  for (const auto& [text, message] : cases) {
    try {
      MinisignPublicKey::parse(text);
      ADD_FAILURE() << text;
    } catch (const MinisignError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  const std::string truncated = sig.substr(0, sig.find("trusted comment:"));
  EXPECT_THROW(MinisignSignature::parse(truncated), MinisignError);
  // A public key file has two lines, where a signature needs four.
  EXPECT_THROW(MinisignSignature::parse(key), MinisignError);
}

TEST(UpdaterBase64, DecodesAndNamesTheBadSymbol) {
  EXPECT_EQ(decodeBase64("aGVsbG8="), "hello");
  EXPECT_EQ(decodeBase64("aGVsbG8"), "hello");
  EXPECT_EQ(decodeBase64(" aGk=\n"), "hi");
  // The offsets count from zero: '!' has code 33 and stands at offset 3. The last case has a valid
  // length, but its final symbol carries bits that belong to no byte.
  const std::pair<const char*, const char*> bad[] = {
      {"aGV!bG8=", "Invalid symbol 33, offset 3."},
      {"aGVsb", "Invalid input length."},
      {"aGk==", "Invalid input length."},
      {"aGl=", "Invalid last symbol 108, offset 2."},
  };
  for (const auto& [text, message] : bad) {
    try {
      decodeBase64(text);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message) << text;
    }
  }
}

}  // namespace
}  // namespace tarnwick::updater
