/*
 * Runs real saves in a temporary folder made afresh for each fixture test. The tests cover the
 * numbering of repeated names, the reduction of suggested names, holds without files, and cleaning
 * up after a failed write. The last test needs no folder and checks the environment override of
 * downloadFolder.
 */
#include "host/downloads/download_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tarnwick::host {
namespace {

class DownloadNamesTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  DownloadNames names;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string rather than a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "dl-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string save(const std::string& name, const std::string& content = "x") {
    return names.saveNew(dir, name, [&](int fd) {
      writeAllBytes(fd, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    });
  }
};

TEST_F(DownloadNamesTest, SavesNeverOverwrite) {
  EXPECT_EQ(save("a.png", "1"), "a.png");
  EXPECT_EQ(save("a.png", "2"), "a (1).png");
  EXPECT_EQ(save("a.png", "3"), "a (2).png");
  EXPECT_EQ(save("photo.tar.gz"), "photo.tar.gz");
  // The number goes before the whole ".tar.gz", so the extension stays usable; a name without a
  // dot gets it at the end.
  EXPECT_EQ(save("photo.tar.gz"), "photo (1).tar.gz");
  EXPECT_EQ(save("README"), "README");
  EXPECT_EQ(save("README"), "README (1)");
  // Reads the first file back, to show that the later saves left its content alone.
  std::ifstream first(dir / "a.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "1");
}

TEST_F(DownloadNamesTest, NamesAreReducedAndNonAsciiKept) {
  // Only the part after the last slash or backslash is kept. Control characters are dropped, and
  // ".." leaves no usable name, so "download" takes its place.
  EXPECT_EQ(save("../../etc/passwd"), "passwd");
  EXPECT_EQ(save("dir\\evil.png"), "evil.png");
  EXPECT_EQ(save("bad\nname\x01.png"), "badname.png");
  EXPECT_EQ(save(".."), "download");
  EXPECT_EQ(save("photo-90\xc2\xb0.png"), "photo-90\xc2\xb0.png");
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "passwd.should-not-exist"));
}

TEST_F(DownloadNamesTest, HeldNamesCountAsTaken) {
  // Two downloads in flight get different names before either file exists.
  auto first = names.reserve(dir, "a.png");
  auto second = names.reserve(dir, "a.png");
  EXPECT_EQ(first.filename(), "a.png");
  EXPECT_EQ(second.filename(), "a (1).png");
  // Neither held name exists on disk, yet the save must skip both and take the third.
  EXPECT_EQ(save("a.png"), "a (2).png");
  names.release(first);
  // No file was ever created under the first name, so releasing the hold alone makes it free
  // again.
  EXPECT_EQ(names.reserve(dir, "a.png").filename(), "a.png");
}

TEST_F(DownloadNamesTest, FailedWriteLeavesNothing) {
  EXPECT_THROW(names.saveNew(dir, "broken.bin", [](int) { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "broken.bin"));
  // Getting the plain name back shows that the hold was dropped as well as the file; a leftover
  // hold would give "broken (1).bin".
  EXPECT_EQ(save("broken.bin"), "broken.bin");
}

TEST(DownloadFolder, OverriddenForTests) {
  ::setenv("TARNWICK_DOWNLOAD_DIR", "/tmp/somewhere", 1);
  EXPECT_EQ(downloadFolder(), "/tmp/somewhere");
  ::unsetenv("TARNWICK_DOWNLOAD_DIR");
  EXPECT_FALSE(downloadFolder().empty());
}

}  // namespace
}  // namespace tarnwick::host
