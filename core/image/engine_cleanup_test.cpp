// No process leaves its engine configuration folder behind, however it ends, and folders
// left by earlier versions are swept. Each case starts the engine in a child process, so
// this binary's own process never starts it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/image/engine.h"

namespace tarnwick::image {
namespace {

namespace fs = std::filesystem;

// Runs ensureEngine in a child that then kills itself; returns the folder it used (its
// configuration folder, or with `temporary` its temporary folder, where it leaves a file).
std::string startAndKill(bool temporary = false) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ensureEngine();
    const std::string folder = temporary ? engineTemporaryFolder() : engineConfigureFolder();
    if (temporary) std::ofstream(folder + "/magick-leftover") << "pixels";
    (void)!::write(fds[1], folder.data(), folder.size());
    ::close(fds[1]);
    ::raise(SIGKILL);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string folder;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    folder.append(buffer, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  return folder;
}

TEST(EngineFolder, AKilledProcessLeavesNone) {
  const std::string folder = startAndKill();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::path(folder).filename().string().starts_with("tarnwick-magick-")) << folder;
  EXPECT_FALSE(fs::exists(folder)) << folder;
}

TEST(EngineFolder, OldLeftoversAreSweptAtStart) {
  const fs::path tmp = fs::temp_directory_path();
  const fs::path stale = tmp / ("tarnwick-magick-stale" + std::to_string(::getpid()));
  const fs::path fresh = tmp / ("tarnwick-magick-fresh" + std::to_string(::getpid()));
  const fs::path other = tmp / ("tarnwick-other-" + std::to_string(::getpid()));
  for (const auto& dir : {stale, fresh, other}) {
    fs::create_directories(dir);
    std::ofstream(dir / "policy.xml") << "<policymap/>";
  }
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(stale, old);
  fs::last_write_time(other, old);

  startAndKill();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));  // may belong to a process starting right now
  EXPECT_TRUE(fs::exists(other));
  fs::remove_all(fresh);
  fs::remove_all(other);
}

// The engine's temporary files live in a folder of its own inside TMPDIR (the worker's private
// spool folder); one left by a killed process goes at the next start, a live one stays.
TEST(EngineFolder, TemporaryFoldersLiveInTmpdirAndTheEndedAreSwept) {
  const fs::path spool =
      fs::temp_directory_path() / ("tarnwick-spool-" + std::to_string(::getpid()));
  fs::create_directories(spool);
  const char* old = std::getenv("TMPDIR");
  const std::string oldTmpdir = old ? old : "";
  ::setenv("TMPDIR", spool.c_str(), 1);
  const std::string first = startAndKill(true);
  EXPECT_EQ(fs::path(first).parent_path(), spool) << first;
  EXPECT_TRUE(fs::path(first).filename().string().starts_with("tarnwick-engine-")) << first;
  EXPECT_TRUE(fs::exists(fs::path(first) / "magick-leftover"));
  const std::string second = startAndKill(true);
  EXPECT_FALSE(fs::exists(first)) << first;
  EXPECT_TRUE(fs::exists(second));  // swept by the next start, not its own

  // A folder whose owner still runs is kept.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t live = ::fork();
  if (live == 0) {
    ensureEngine();
    const std::string folder = engineTemporaryFolder();
    (void)!::write(fds[1], folder.data(), folder.size());
    ::close(fds[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string liveFolder;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    liveFolder.append(buffer, std::size_t(n));
  ::close(fds[0]);
  startAndKill(true);
  EXPECT_TRUE(fs::exists(liveFolder)) << liveFolder;
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);

  if (old)
    ::setenv("TMPDIR", oldTmpdir.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  fs::remove_all(spool);
}

}  // namespace
}  // namespace tarnwick::image
