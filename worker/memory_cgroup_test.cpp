#include "worker/memory_cgroup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick::worker {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A folder laid out as a cgroup v2 group: the kernel's files are plain files here.
class FakeGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnwick-cgroup-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    parent_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(parent_); }
  std::filesystem::path parent_;
};

TEST_F(FakeGroup, MadeOnlyWhereTheMemoryControllerIsHandedDown) {
  const struct {
    const char* subtreeControl;  // nullptr: no such file
    std::uint64_t limit;
    bool made;
  } cases[] = {
      {"cpu io memory pids\n", 300u << 20, true},
      {"memory", 1, true},
      {"cpu io pids\n", 300u << 20, false},
      {"memoryx\n", 300u << 20, false},
      {nullptr, 300u << 20, false},
      {"memory\n", 0, false},  // no budget: no group
  };
  for (const auto& c : cases) {
    std::filesystem::remove(parent_ / "cgroup.subtree_control");
    if (c.subtreeControl) put(parent_ / "cgroup.subtree_control", c.subtreeControl);
    auto group = MemoryCgroup::createIn(parent_, c.limit);
    EXPECT_EQ(group != nullptr, c.made) << (c.subtreeControl ? c.subtreeControl : "(none)");
    if (!group) continue;
    EXPECT_EQ(group->path().parent_path(), parent_);
    EXPECT_EQ(contents(group->path() / "memory.max"), std::to_string(c.limit));
    EXPECT_EQ(contents(group->path() / "memory.swap.max"), "0");
    std::filesystem::remove_all(group->path());
  }
}

TEST_F(FakeGroup, TakesTheWorkerAndTellsAnOutOfMemoryKill) {
  put(parent_ / "cgroup.subtree_control", "memory\n");
  auto group = MemoryCgroup::createIn(parent_, 4ull << 30);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->add(4242));
  EXPECT_EQ(contents(group->path() / "cgroup.procs"), "4242");
  EXPECT_FALSE(group->oomKilled());  // no events file yet
  put(group->path() / "memory.events", "low 0\nhigh 0\nmax 12\noom 1\noom_kill 0\n");
  EXPECT_FALSE(group->oomKilled());  // over its limit and reclaimed, nothing killed
  put(group->path() / "memory.events", "low 0\nhigh 0\nmax 12\noom 1\noom_kill 1\n");
  EXPECT_TRUE(group->oomKilled());
  // Each worker gets a group of its own.
  auto second = MemoryCgroup::createIn(parent_, 4ull << 30);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->path(), group->path());
}

}  // namespace
}  // namespace tarnwick::worker
