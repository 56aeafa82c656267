#include "host/env/path_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "host/env/shell_environment.h"
#include "host/process/relaunch.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string D(kShellEnvDelimiter);

class PathRepairTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("path-repair-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string script(const std::string& name, const std::string& body) {
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
  static std::string readWhenWritten(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);  // the writer's printf is one write, but let it end
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Gone or a zombie left to init: nothing runs under that id any more.
  static bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto state = line.find(") ");
    return state != std::string::npos && line[state + 2] != 'Z';
  }
  static bool endsSoon(pid_t pid) {
    for (int i = 0; i < 200 && running(pid); ++i) std::this_thread::sleep_for(10ms);
    return !running(pid);
  }
};

// A program the host starts while the login shell is still running waits for it, and finds
// the shell's PATH in its environment.
TEST_F(PathRepairTest, StartedProgramWaitsForTheShellAndSeesItsPath) {
  const fs::path shellDone = dir / "shell-done";
  // The marker file is touched last, after the pause and the output, so its presence shows that
  // the script got to its end.
  const std::string shell =
      script("slow-shell", "sleep 0.3\nprintf '" + D + "X=1\\nPATH=/repaired/bin:/usr/bin:/bin\\n" +
                               D + "'\ntouch '" + shellDone.string() + "'\n");
  const std::string probe = script("probe", "printf '%s' \"$PATH\" > \"$1\"\n");
  PathRepair repair(shell, 10s, nullptr);
  // Shows that the constructor returned without waiting for the script's 0.3 s pause.
  EXPECT_FALSE(fs::exists(shellDone));

  // The environment argument is computed before spawnDetached is entered, and computing it waits
  // for the shell. That is why the marker must exist on the next line.
  spawnDetached({probe, {(dir / "seen").string()}}, repair.environment());
  EXPECT_TRUE(fs::exists(shellDone));
  EXPECT_EQ(readWhenWritten(dir / "seen"), "/repaired/bin:/usr/bin:/bin");
  EXPECT_EQ(repair.path(), "/repaired/bin:/usr/bin:/bin");
  // The process's own environment is left as it was.
  EXPECT_STRNE(std::getenv("PATH"), "/repaired/bin:/usr/bin:/bin");
}

TEST_F(PathRepairTest, ShellWithoutPathOrFailingKeepsTheInheritedPath) {
  const std::string inherited = std::getenv("PATH");
  struct Case {
    const char* what;
    std::string body;
    const char* failure;  // nullptr: none expected
  } cases[] = {
      {"no PATH line", "printf '" + D + "HOME=/x\\n" + D + "'\n", nullptr},
      {"failed exit", "echo broken >&2\nexit 3\n", "exited with a failure"},
      {"no delimiter", "echo hello\n", "no delimiter"},
      {"too slow", "sleep 5\n", "did not finish"},
  };
  for (const auto& c : cases) {
    // Declared outside the inner block, because the callback may still be writing it after path
    // has returned. Leaving the block destroys repair, which joins the thread, and only then is
    // the text read.
    std::string failure;
    {
      // The 300 ms limit is far below the 5 s sleep of the "too slow" script, so that case ends in
      // a timeout.
      PathRepair repair(script("shell", c.body), 300ms,
                        [&failure](const std::string& text) { failure = text; });
      EXPECT_EQ(repair.path(), inherited) << c.what;
      bool hasPath = false;
      for (const auto& entry : repair.environment()) {
        if (entry.starts_with("PATH=")) {
          EXPECT_EQ(entry, "PATH=" + inherited) << c.what;
          hasPath = true;
        }
      }
      EXPECT_TRUE(hasPath) << c.what;
    }
    // A shell that runs well but names no PATH is not a failure, so its callback must stay silent.
    if (c.failure) {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << c.what << ": " << failure;
    } else {
      EXPECT_EQ(failure, "") << c.what;
    }
  }
}

// A copy that no longer needs the answer (a second launch handing over, a failed start-up)
// ends at once, and takes the login shell and what it started with it.
TEST_F(PathRepairTest, CancellingEndsAHangingShellAndWhatItStarted) {
  const std::string inherited = std::getenv("PATH");
  const fs::path pids = dir / "pids";
  const std::string shell =
      script("hanging-shell", "sleep 60 &\necho $$ $! > '" + pids.string() + ".tmp'\nmv '" +
                                  pids.string() + ".tmp' '" + pids.string() + "'\nwait\n");
  for (const bool explicitCancel : {false, true}) {
    fs::remove(pids);
    bool failed = false;
    std::optional<PathRepair> repair;
    repair.emplace(shell, 20s, [&failed](const std::string&) { failed = true; });
    std::istringstream started(readWhenWritten(pids));
    pid_t shellPid = 0, jobPid = 0;
    started >> shellPid >> jobPid;
    ASSERT_GT(shellPid, 0);
    ASSERT_GT(jobPid, 0);
    ASSERT_TRUE(running(shellPid));

    const auto start = std::chrono::steady_clock::now();
    if (explicitCancel) {
      repair->cancel();
      EXPECT_EQ(repair->path(), inherited);
    }
    repair.reset();
    // Well short of the shell's 20 s limit, which is what destroying it used to wait for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << explicitCancel;
    EXPECT_FALSE(running(shellPid)) << explicitCancel;
    EXPECT_TRUE(endsSoon(jobPid)) << explicitCancel;
    EXPECT_FALSE(failed) << "a stopped shell is no failure";
  }
}

// An rc file's tool that holds a lock when the shell is stopped gets a hang-up, as when a
// terminal closes, and removes its lock; one that ignores the hang-up is killed after it.
TEST_F(PathRepairTest, CancellingHangsUpTheSessionBeforeKillingWhatIgnoresIt) {
  const fs::path lock = dir / "tool.lock", ready = dir / "ready", stubborn = dir / "stubborn";
  const std::string shell = script(
      "shell-with-tools",
      "(trap 'rm -f \"" + lock.string() + "\"; exit 0' HUP; : > '" + lock.string() +
          "'; while :; do sleep 0.05; done) &\n"
          "(trap '' HUP; echo $$ > /dev/null; sleep 60) &\necho $! > '" +
          stubborn.string() + ".tmp'; mv '" + stubborn.string() + ".tmp' '" + stubborn.string() +
          "'\n"
          "while [ ! -e '" +
          lock.string() + "' ]; do sleep 0.01; done; : > '" + ready.string() + "'\nwait\n");
  std::optional<PathRepair> repair;
  repair.emplace(shell, 20s, nullptr);
  readWhenWritten(ready);
  std::istringstream started(readWhenWritten(stubborn));
  pid_t stubbornPid = 0;
  started >> stubbornPid;
  ASSERT_TRUE(fs::exists(lock));
  ASSERT_GT(stubbornPid, 0);
  repair.reset();
  EXPECT_FALSE(fs::exists(lock)) << "the tool had no chance to clean up";
  EXPECT_TRUE(endsSoon(stubbornPid));
}

// A shell about to finish is left to finish: only one still running after a grace is hung up.
TEST_F(PathRepairTest, CancellingLetsAShellAboutToFinishEndByItself) {
  const fs::path hungUp = dir / "hung-up", started = dir / "started";
  const std::string shell =
      script("quick-shell", "trap ': > \"" + hungUp.string() + "\"; exit 1' HUP\n: > '" +
                                started.string() + "'\nsleep 0.3\nprintf '" + D +
                                "PATH=/repaired/bin\\n" + D + "'\n");
  std::optional<PathRepair> repair;
  repair.emplace(shell, 20s, nullptr);
  for (int i = 0; i < 500 && !fs::exists(started); ++i) std::this_thread::sleep_for(10ms);
  repair.reset();
  EXPECT_FALSE(fs::exists(hungUp));
}

TEST_F(PathRepairTest, CancellingAfterTheAnswerKeepsIt) {
  PathRepair repair(script("shell", "printf '" + D + "PATH=/repaired/bin\\n" + D + "'\n"), 10s,
                    nullptr);
  EXPECT_EQ(repair.path(), "/repaired/bin");
  repair.cancel();
  EXPECT_EQ(repair.path(), "/repaired/bin");
}

}  // namespace
}  // namespace tarnwick::host
