// Taking over spooled files: only a plain file of this user, named once, in the spool folder.
#include "worker/spooled_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace tarnwick::worker {
namespace {

namespace fs = std::filesystem;

// Gives each test its own root with a spool folder and, beside it, a file that must be neither
// handed out nor changed.
class SpooledFileTest : public ::testing::Test {
 protected:
  fs::path root, spool, victim;
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "spooled-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    spool = root / "spool";
    fs::create_directory(spool);
    victim = root / "victim.txt";
    std::ofstream(victim) << "private";
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(SpooledFileTest, RefusesAnythingButAPlainFileOfItsOwn) {
  // The cases share one spool folder and nothing is removed between them, so each uses its own
  // name.
  struct Case {
    const char* what;
    std::function<std::string()> make;  // returns the path the worker would name
  } cases[] = {
      {"symbolic link",
       [&] {
         fs::create_symlink(victim, spool / "a");
         return (spool / "a").string();
       }},
      {"second name",
       [&] {
         // Raises the victim's link count to 2, which is what gives this otherwise plain file
         // away.
         fs::create_hard_link(victim, spool / "b");
         return (spool / "b").string();
       }},
      {"folder",
       [&] {
         fs::create_directory(spool / "c");
         return (spool / "c").string();
       }},
      {"named pipe",
       [&] {
         ::mkfifo((spool / "d").c_str(), 0600);
         // Nobody writes to the pipe, so a blocking open would hang the test here instead of
         // failing it.
         return (spool / "d").string();
       }},
      {"file elsewhere", [&] { return victim.string(); }},
      {"climbing out", [&] { return (spool / ".." / "victim.txt").string(); }},
      {"relative", [&] { return std::string("spool/x"); }},
      {"missing", [&] { return (spool / "none").string(); }},
  };
  for (const auto& c : cases) {
    // Made outside EXPECT_THROW, so a failing setup is not taken for a refusal.
    const std::string path = c.make();
    EXPECT_THROW(SpooledFile(spool, path), std::runtime_error) << c.what;
  }
  // A link swapped in after the file was opened changes nothing: the checked file moves.
  std::ofstream(spool / "out.zip") << "result";
  SpooledFile file(spool, (spool / "out.zip").string());
  // Removes the file's last name while the descriptor keeps it alive. An inode without a name
  // cannot be linked again, so moveTo goes through the copy here.
  fs::remove(spool / "out.zip");
  fs::create_symlink(victim, spool / "out.zip");
  file.moveTo(root / "kept", 0600);
  std::ifstream kept(root / "kept");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "result");
  // Had moveTo followed the swapped-in link, the victim's text would have turned up in kept or
  // been altered.
  std::ifstream still(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(still), {}), "private");
  // The 6 bytes of "result", recorded when the file was opened and unaffected by the move.
  EXPECT_EQ(file.size(), 6u);
}

}  // namespace
}  // namespace tarnwick::worker
