/*
 * Checks how PATH is fetched from a login shell and parsed. The ShellEnvironment tests feed
 * hand-made output to pathFromShellOutput and call loginShell directly. The FakeShell tests write
 * small /bin/sh scripts and run them through runLoginShell; where the run should succeed with a
 * PATH, the captured output goes on to the parser.
 */
#include "host/env/shell_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tarnwick::host {
namespace {

const std::string D(kShellEnvDelimiter);

// In the colour case the escapes and the title sequence vanish, leaving the lines PATH=/a:/b and
// X=1, so the value ends without a stray reset code.
TEST(ShellEnvironment, PathFromOutput) {
  struct Case {
    const char* what;
    std::string out;
    std::optional<std::string> path;
  } cases[] = {
      {"plain", D + "HOME=/root\nPATH=/usr/bin:/bin\n" + D, "/usr/bin:/bin"},
      {"greeting before the delimiter", "Welcome!\nPATH=/wrong\n" + D + "PATH=/right\n" + D,
       "/right"},
      {"colour escapes", D + "\x1b[1;32mPATH=/a:/b\x1b[0m\n\x1b]0;title\aX=1\n" + D, "/a:/b"},
      {"several PATH lines: last wins", D + "PATH=/one\nFOO=bar\nPATH=/two\n" + D, "/two"},
      {"no second delimiter", D + "PATH=/only\nOTHER=1", "/only"},
      {"value with '='", D + "PATH=/x=y:/z\n" + D, "/x=y:/z"},
      {"empty lines and lines without '='", D + "\n\njunk\nPATH=/p\n" + D, "/p"},
      {"text after the block ignored", D + "PATH=/in\n" + D + "PATH=/out\n", "/in"},
      {"no PATH", D + "HOME=/root\n" + D, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathFromShellOutput({0, c.out, ""}), c.path) << c.what;
  }
}

TEST(ShellEnvironment, Failures) {
  EXPECT_THROW(pathFromShellOutput({0, "no delimiter here", ""}), ShellEnvironmentError);
  try {
    // Status 3 must win over the usable PATH block, and the lone byte 0xff in stderr, which is not
    // valid UTF-8, must reach what() as U+FFFD, the bytes ef bf bd.
    pathFromShellOutput({3, D + "PATH=/x\n" + D, "zsh: broken \xff rc"});
    FAIL();
  } catch (const ShellEnvironmentError& e) {
    EXPECT_NE(std::string(e.what()).find("exited with a failure"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("broken \xef\xbf\xbd rc"), std::string::npos);
  }
}

class FakeShell : public ::testing::Test {
 protected:
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("shell-env-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string script(const std::string& name, const std::string& body) {
    auto path = dir / name;
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
};

TEST_F(FakeShell, RunsWithArgumentsAndEnvironment) {
  // Prints its arguments' shape and the variable it must see, then runs the command.
  auto shell =
      script("sh-ok", "echo \"greeting $DISABLE_AUTO_UPDATE $1\"; exec /bin/sh -c \"$2\"\n");
  auto out = runLoginShell(shell, std::chrono::seconds(5));
  EXPECT_EQ(out.exitStatus, 0);
  EXPECT_NE(out.out.find("greeting true -ilc"), std::string::npos);
  EXPECT_TRUE(pathFromShellOutput(out).has_value());
}

TEST_F(FakeShell, NonZeroExitCarriesStderr) {
  auto shell = script("sh-fail", "echo oops >&2; exit 4\n");
  // A failed exit does not throw here: the status comes back as data, and pathFromShellOutput is
  // the step that turns it into an error.
  auto out = runLoginShell(shell, std::chrono::seconds(5));
  EXPECT_EQ(out.exitStatus, 4);
  EXPECT_EQ(out.err, "oops\n");
}

TEST_F(FakeShell, HangingShellIsKilledAtTheTimeout) {
  auto shell = script("sh-hang", "sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(runLoginShell(shell, std::chrono::milliseconds(300)), ShellEnvironmentError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FakeShell, BackgroundJobHoldingThePipeDoesNotStall) {
  auto shell = script("sh-bg", "sleep 30 & exec /bin/sh -c \"$2\"\n");
  const auto start = std::chrono::steady_clock::now();
  // The sleep inherits the output pipe and can hold it open for 30 seconds, so the run must not
  // wait for end-of-file. The 5 second bound is below the 10 second timeout, so a run that ends
  // only at the timeout fails too.
  auto out = runLoginShell(shell, std::chrono::seconds(10));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(pathFromShellOutput(out).has_value());
}

TEST_F(FakeShell, MissingShellCannotBeRun) {
  EXPECT_THROW(runLoginShell((dir / "nope").string(), std::chrono::seconds(5)),
               ShellEnvironmentError);
}

TEST(ShellEnvironment, LoginShellFallsBackWhenShellUnset) {
  const char* saved = std::getenv("SHELL");
  // Copied because unsetenv may invalidate the pointer from getenv; afterwards saved only tells
  // whether the variable was set.
  std::string keep = saved ? saved : "";
  ::unsetenv("SHELL");
  const std::string shell = loginShell();
  if (::access("/bin/zsh", X_OK) == 0) {
    EXPECT_EQ(shell, "/bin/zsh");
  } else {
    EXPECT_FALSE(shell.empty());
  }
  if (saved) ::setenv("SHELL", keep.c_str(), 1);
}

}  // namespace
}  // namespace tarnwick::host
