/*
 * Exercises the steps from suggested name to free path. The bareFileName and numberedName tests
 * work on strings alone, while the uniquePath tests use a real folder that the fixture recreates
 * for each test. Files, a symlink and a set of held names stand for the ways a candidate can be
 * taken.
 */
#include "core/output/unique_name.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

namespace tarnwick::output {
namespace {

TEST(BareFileName, KeepsOnlyTheLastPathPart) {
  // One literal is split before "b" because a hex escape takes as many hex digits as follow, and
  // \x8Bb would be read as one escape.
  const std::pair<std::string, std::string> cases[] = {
      {"a.png", "a.png"},
      {"../../x.png", "x.png"},
      {"/etc/passwd", "passwd"},
      {"dir\\win.txt", "win.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"bad\nname\x01.png", "badname.png"},
      {"photo-90\xC2\xB0.png", "photo-90\xC2\xB0.png"},
      // Format characters: right-to-left override, zero-width space, byte order mark, C1.
      {"invoice\xE2\x80\xAEgnp.exe", "invoicegnp.exe"},
      {"a\xE2\x80\x8B" "b\xEF\xBB\xBF" ".png", "ab.png"},
      {"x\xC2\x85y.png", "xy.png"},
      {"\xE2\x80\x8B", "download"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(bareFileName(in), want) << in;
}

TEST(BareFileName, LongNamesAreShortenedKeepingTheExtension) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += euro;
  const std::string name = bareFileName(longName + ".png");
  EXPECT_LE(name.size(), kMaxFileNameBytes);
  EXPECT_TRUE(name.ends_with(euro + ".png")) << "cut between whole characters";
  // The extension leaves 251 bytes for the stem; 83 characters of three bytes fill 249, and the
  // 84th would not fit. The name is 253 bytes, not the full 255.
  EXPECT_EQ(name.size(), 83 * 3 + 4u);
  // No extension and one-byte characters, so the cut falls exactly on the limit.
  EXPECT_EQ(bareFileName(std::string(300, 'a')).size(), kMaxFileNameBytes);
  // A long "extension" is no extension.
  EXPECT_EQ(bareFileName("a." + std::string(300, 'b')).size(), kMaxFileNameBytes);
}

TEST(NumberedName, InsertsCounterBeforeFirstDot) {
  EXPECT_EQ(numberedName("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numberedName("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numberedName("photo.tar.gz", 1), "photo (1).tar.gz");
  EXPECT_EQ(numberedName("README", 2), "README (2)");
  // The counter goes before the first dot even where the later parts are no file extension.
  EXPECT_EQ(numberedName("report.final-unlocked.pdf", 1), "report (1).final-unlocked.pdf");
}

// Gives each test an empty folder, with the process id in its name so that test processes running
// at once do not share it.
class UniquePathTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                              ("unique-" + std::to_string(::getpid()));
  void SetUp() override {
    // Clears what an interrupted run with the same process id may have left.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }
};

TEST_F(UniquePathTest, NumberedLongNamesStayWithinTheLimit) {
  const std::string name = bareFileName(std::string(400, 'n') + ".pdf");
  std::ofstream(dir / name).put('x');
  // The name already fills 255 bytes: 251 letters and ".pdf". With " (1)" it is fitted to 251
  // first, so 247 letters remain and the total is 255 again.
  const auto second = uniquePath(dir, name).filename().string();
  EXPECT_LE(second.size(), kMaxFileNameBytes);
  EXPECT_TRUE(second.ends_with(" (1).pdf")) << second;
  std::ofstream(dir / second).put('x');  // the file system takes it
  EXPECT_TRUE(std::filesystem::exists(dir / second));
}

TEST_F(UniquePathTest, SavingThreeTimesCountsUp) {
  // Each call must see the file made by the one before, so touch runs between the lookups.
  for (int i = 0; i < 3; ++i) touch(uniquePath(dir, "a.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "a (1).png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "a (2).png"));
}

TEST_F(UniquePathTest, NamesHeldByWritesInProgressAreSkipped) {
  // The folder is empty, so isHeld alone pushes the result to the third candidate.
  std::set<std::string> held = {"a.png", "a (1).png"};
  auto isHeld = [&](const std::string& n) { return held.count(n) > 0; };
  EXPECT_EQ(uniquePath(dir, "a.png", isHeld), dir / "a (2).png");
}

TEST_F(UniquePathTest, DanglingSymlinkCountsAsTaken) {
  // The target is never created; a check that followed the link would call a.png free.
  std::filesystem::create_symlink(dir / "nowhere", dir / "a.png");
  EXPECT_EQ(uniquePath(dir, "a.png"), dir / "a (1).png");
}

}  // namespace
}  // namespace tarnwick::output
