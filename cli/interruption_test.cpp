// A run that is stopped leaves nothing behind: no worker, no private folder, no half file;
// a run that is killed outright is cleaned up by the next one. A call past --timeout is
// stopped. -o replaces only plain files.
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/cli_test_fixture.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the spawned
// shell.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class InterruptionTest : public tarnwick::testing::CliTest {
 protected:
  fs::path tmp() const { return dir_ / "tmp"; }
  // The folder name ties the mark to this test, so workers of other tests on the machine are not
  // counted.
  std::string mark() const { return "TARNWICK_TEST_MARK=" + dir_.filename().string(); }

  void SetUp() override {
    CliTest::SetUp();
    fs::create_directories(tmp());
    // Only the first four bytes of a PNG: no test here expects a decoded image.
    writeFile("photo.png", {0x89, 'P', 'N', 'G'});
  }

  // Starts a resize that the test worker never finishes; returns the CLI's pid.
  pid_t startHangingResize(const std::string& extra = "") {
    // The shell execs env, which in turn execs the CLI, so all three have the same pid. Without
    // exec the signals would hit the shell and not the CLI.
    const std::string command = "cd '" + dir_.string() + "' && exec env TMPDIR='" + tmp().string() +
                                "' TARNWICK_WORKER='" TARNWICK_TEST_WORKER "' " + mark() +
                                " '" TARNWICK_CLI_BINARY "' " + extra +
                                " resize --width 10 --height 10 --format png photo.png -o out/"
                                " 2>/dev/null";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
    return pid;
  }

  // Processes carrying this test's mark in their environment: the CLI's worker.
  int markedWorkers() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      // Only the all-digit names in /proc are processes.
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environment(entry.path() / "environ", std::ios::binary);
      std::string variable;
      std::string comm;
      std::ifstream(entry.path() / "comm") >> comm;
      // The CLI carries the mark as well, so the program name tells the worker apart. A prefix is
      // compared because Linux cuts comm to 15 characters; a process that has just gone gives an
      // empty name and is skipped.
      if (comm.rfind("tarnwick-test", 0) != 0) continue;
      // The entries in environ are separated by NUL bytes, not newlines.
      while (std::getline(environment, variable, '\0')) {
        if (variable == mark()) ++count;
      }
    }
    return count;
  }

  // Looks every 20 ms and once more after the limit, so a condition that came true during the last
  // sleep still counts.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return condition();
  }

  int privateFolders() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(tmp())) {
      if (entry.path().filename().string().starts_with("tarnwick-cli-")) ++count;
    }
    return count;
  }
};

TEST_F(InterruptionTest, ASignalEndsTheRunWithNothingLeft) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t child = startHangingResize();
    // The signal is sent only once the worker is up, so that there is something to clean up.
    ASSERT_TRUE(waitFor([&] { return markedWorkers() == 1; })) << "signal " << signal;
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The CLI must end by its own exit and not be killed by the signal; SIGINT, for example, gives
    // 128 + 2 = 130.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    // Waits a little, as a killed worker can stay visible in /proc for a moment after the CLI has
    // gone.
    EXPECT_TRUE(waitFor([&] { return markedWorkers() == 0; }, 2s)) << "signal " << signal;
    EXPECT_EQ(privateFolders(), 0) << "signal " << signal;
  }
}

TEST_F(InterruptionTest, AKilledRunsWorkerEndsAndTheNextRunRemovesItsFolder) {
  const pid_t child = startHangingResize();
  ASSERT_TRUE(waitFor([&] { return markedWorkers() == 1; }));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(waitFor([&] { return markedWorkers() == 0; }, 2s)) << "the worker outlived its CLI";
  // SIGKILL cannot be caught, so the folder is still there for the next run to find.
  EXPECT_EQ(privateFolders(), 1);
  // A live run's folder (its lock held) is kept.
  const fs::path live = tmp() / "tarnwick-cli-live00";
  fs::create_directories(live);
  // The test holds the lock itself and so plays the part of a second CLI that is still running.
  const int lock = ::open((live / ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // Run only for what it does to old folders at its start; its own result does not matter here.
  const auto probe = cli("probe photo.png", "TMPDIR='" + tmp().string() +
                                                "' TARNWICK_WORKER='" TARNWICK_TEST_WORKER "'");
  (void)probe;
  // Two folders were there before. The killed run's is gone, probe left none of its own, and the
  // locked one remains.
  EXPECT_EQ(privateFolders(), 1);
  EXPECT_TRUE(fs::exists(live));
  ::close(lock);
}

TEST_F(InterruptionTest, ACallPastTheTimeoutIsStopped) {
  const auto start = std::chrono::steady_clock::now();
  const auto run =
      cli("--timeout 1 resize --width 10 --height 10 --format png photo.png -o out/",
          "TMPDIR='" + tmp().string() + "' TARNWICK_WORKER='" TARNWICK_TEST_WORKER "' " + mark());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: The processing took longer than 1 second and was stopped\n");
  // Ten seconds leave room for a slow machine and are still far below the default limit of 600.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(waitFor([&] { return markedWorkers() == 0; }, 2s));
  EXPECT_EQ(privateFolders(), 0);
  // A negative, a fractional and a non-numeric limit are all usage errors, found before the
  // command is run.
  for (const char* wrong : {"--timeout -1", "--timeout 1.5", "--timeout soon"}) {
    EXPECT_EQ(cli(std::string(wrong) + " probe photo.png").status, 2) << wrong;
  }
}

}  // namespace
