/*
 * Runs OpenedFiles against real files in a temporary folder, with a real EventHub whose deliveries
 * are collected in announced. The tests follow a file from open() through the announced or pending
 * batch to take(), and change the disk between those steps to see that a replaced file is refused.
 */
#include "host/services/opened_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "host/services/event_hub.h"

namespace tarnwick::host {
namespace {

class OpenedFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  // Declared before opened, which keeps a reference to it, so it is built first and destroyed
  // last.
  EventHub events;
  std::vector<nlohmann::json> announced;
  // The limit of 16 bytes lets a 17-byte file be too large, and the "type/" prefix shows which
  // name the media type was asked for.
  OpenedFiles opened{events, [](const std::string& name) { return "type/" + name; }, 16};

  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "of-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    events.setDeliver([this](std::int64_t, const nlohmann::json& p) { announced.push_back(p); });
    // emit() reaches listeners only, so without this one announced would stay empty.
    events.listen(kOpenedFilesEvent, 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path write(const std::string& name, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is returned.
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }
  static LaunchFile named(const std::filesystem::path& path) {
    return {path, path.filename().string(), {}};
  }
  static std::string readAll(const FileBody& body) {
    std::string text(body.size(), '\0');
    EXPECT_EQ(::pread(body.fd(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return text;
  }
};

TEST_F(OpenedFilesTest, AnnouncesABatchAndServesEachFileOnce) {
  EXPECT_TRUE(opened.pending().is_null());
  opened.open({named(write("a.png", "abc")), named(write("b.png", "0123456789"))});
  ASSERT_EQ(announced.size(), 1u);
  // A reference into announced: a further open() in this test could reallocate the vector and
  // leave it dangling.
  const auto& batch = announced[0]["payload"];
  EXPECT_EQ(batch["batch"], 1);
  ASSERT_EQ(batch["files"].size(), 2u);
  EXPECT_EQ(batch["files"][0]["name"], "a.png");
  EXPECT_EQ(batch["files"][0]["mediaType"], "type/a.png");
  EXPECT_EQ(batch["files"][1]["size"], 10);
  EXPECT_EQ(opened.pending(), batch);

  const std::string token = batch["files"][1]["token"];
  EXPECT_EQ(readAll(*opened.take(token)), "0123456789");
  EXPECT_THROW(opened.take(token), IpcError);  // read once
  EXPECT_EQ(opened.pending()["files"].size(), 1u);
  // A path is looked up like any other token and matches no entry.
  EXPECT_THROW(opened.take("/etc/passwd"), IpcError);
}

TEST_F(OpenedFilesTest, FilesThatCannotBeOpenedCarryTheirReason) {
  std::filesystem::create_directory(dir / "folder");
  ::mkfifo((dir / "pipe").c_str(), 0600);
  // One file for each refusal. The last has no path, so its own sentence must come through
  // unchanged, with only the "Cannot open" prefix added.
  opened.open({named(dir / "missing.png"),
               named(dir / "folder"),
               named(dir / "pipe"),
               named(write("big.pdf", std::string(17, 'x'))),
               {{}, "https://x/a.png", "only files on this computer can be opened"}});
  const auto files = opened.pending()["files"];
  const char* errors[] = {
      "Cannot open missing.png: the file does not exist",
      "Cannot open folder: it is a folder",
      "Cannot open pipe: it is not a plain file",
      "Cannot open big.pdf: it is larger than 16 bytes",
      "Cannot open https://x/a.png: only files on this computer can be opened",
  };
  ASSERT_EQ(files.size(), std::size(errors));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i]["error"], errors[i]) << i;
    EXPECT_FALSE(files[i].contains("token")) << i;
  }
}

TEST_F(OpenedFilesTest, ALinkIsFollowedWhenOpenedButAReplacedFileIsRefused) {
  const auto target = write("real.png", "real");
  std::filesystem::create_symlink(target, dir / "link.png");
  const auto swapped = write("swapped.png", "old");
  const auto grown = write("grown.png", "small");
  opened.open({named(dir / "link.png"), named(swapped), named(grown)});
  auto files = opened.pending()["files"];
  EXPECT_EQ(files[0]["name"], "link.png");
  // check() stored the resolved path of real.png, so refusing links in take() does not affect a
  // link that was there at opening.
  EXPECT_EQ(readAll(*opened.take(files[0]["token"])), "real");

  // Another file put in its place, then a link to elsewhere: neither is what was opened.
  // (renamed over it, so the new file cannot reuse the old one's inode number)
  std::filesystem::rename(write("new.png", "new"), swapped);
  // The path still opens as a plain file, so only the changed inode reveals the swap.
  try {
    opened.take(files[1]["token"]);
    ADD_FAILURE() << "a replaced file was read";
  } catch (const IpcError& e) {
    EXPECT_STREQ(e.what(), "Cannot open swapped.png: it was replaced after it was opened");
  }
  // Here the name becomes a link, which the open in take() refuses before any inode is compared.
  std::filesystem::remove(grown);
  std::filesystem::create_symlink(target, grown);
  EXPECT_THROW(opened.take(files[2]["token"]), IpcError);
}

TEST_F(OpenedFilesTest, ALaterLaunchReplacesTheBatch) {
  opened.open({named(write("a.png", "a"))});
  const std::string first = opened.pending()["files"][0]["token"];
  opened.open({});  // a launch without files changes nothing
  EXPECT_EQ(announced.size(), 1u);
  opened.open({named(write("b.png", "b"))});
  EXPECT_EQ(opened.pending()["batch"], 2);
  EXPECT_EQ(opened.pending()["files"][0]["name"], "b.png");
  // The first batch's token is "1" and the file now held has "2", so the old token finds nothing.
  EXPECT_THROW(opened.take(first), IpcError);
}

}  // namespace
}  // namespace tarnwick::host
