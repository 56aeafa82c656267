/*
 * Checks which names revealTarget accepts and the exact sentence it gives for the others. Files
 * are saved through a real DownloadNames into a Downloads folder under a temporary root, so the
 * saved-in-this-run record is the genuine one. Tests then add foreign files, swap a saved file for
 * a link, or reach the folder through a link.
 */
#include "host/downloads/reveal_target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tarnwick::host {
namespace {

class RevealTargetTest : public ::testing::Test {
 protected:
  // downloads lies inside root, so a test can put files outside the folder and still have them
  // removed with it.
  std::filesystem::path root, downloads;
  DownloadNames names;
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "rv-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    downloads = root / "Downloads";
    std::filesystem::create_directory(downloads);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string save(const std::string& name) {
    // An empty span writes nothing; the file exists with size zero, which is enough here.
    return names.saveNew(downloads, name, [](int fd) { writeAllBytes(fd, {}); });
  }
  // Gives the refusal text, or an empty string when the name was accepted, so an unexpected
  // success fails the comparison.
  std::string refusal(const std::filesystem::path& folder, std::string_view name) {
    try {
      revealTarget(names, folder, name);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(RevealTargetTest, OnlyFilesThisRunSavedThere) {
  EXPECT_EQ(save("a.png"), "a.png");
  EXPECT_EQ(save("a.png"), "a (1).png");
  // Written directly and not through names, so it lies in the right folder but was never recorded
  // as saved.
  std::ofstream(downloads / "other.png") << "not ours";
  std::ofstream(root / "outside.png") << "x";
  EXPECT_EQ(revealTarget(names, downloads, "a (1).png"),
            std::filesystem::canonical(downloads / "a (1).png"));
  const std::pair<std::string, std::string> cases[] = {
      {"other.png", "Cannot show other.png: it is not a file this app saved"},
      {"../outside.png", "Cannot show ../outside.png: it is not a file name"},
      {"", "Cannot show : it is not a file name"},
      {"..", "Cannot show ..: it is not a file name"},
      {"/etc/passwd", "Cannot show /etc/passwd: it is not a file name"},
      {std::string("a.png\0x", 7), "Cannot show a.png\0x: it is not a file name"},
  };
  // The name with a NUL is built with length 7 to keep the bytes after "a.png". Cut at the NUL, it
  // would be a saved name and would be accepted.
  for (const auto& [name, text] : cases) EXPECT_EQ(refusal(downloads, name), text) << name;
}

TEST_F(RevealTargetTest, ASavedNameNowLinkingOutsideOrGoneIsRefused) {
  save("a.png");
  save("b.png");
  std::ofstream(root / "secret.txt") << "x";
  // Both names stay recorded as saved, so the refusal has to come from the later check: a.png
  // resolves to a file whose parent is root, and b.png no longer resolves.
  std::filesystem::remove(downloads / "a.png");
  std::filesystem::create_symlink(root / "secret.txt", downloads / "a.png");
  std::filesystem::remove(downloads / "b.png");
  for (const char* name : {"a.png", "b.png"}) {
    EXPECT_EQ(refusal(downloads, name),
              std::string("Cannot show ") + name + ": it is no longer in the Downloads folder");
  }
}

TEST_F(RevealTargetTest, ADownloadsFolderReachedThroughALinkStillWorks) {
  std::filesystem::create_directory_symlink(downloads, root / "dl-link");
  EXPECT_EQ(names.saveNew(root / "dl-link", "c.pdf", [](int fd) { writeAllBytes(fd, {}); }),
            "c.pdf");
  // The save and the lookup use the same link spelling, so the record matches; file and folder
  // then both resolve into downloads.
  EXPECT_EQ(revealTarget(names, root / "dl-link", "c.pdf"),
            std::filesystem::canonical(downloads / "c.pdf"));
}

}  // namespace
}  // namespace tarnwick::host
