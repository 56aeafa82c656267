#include "core/image/engine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"

#include <Magick++.h>

namespace tarnwick::image {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Engine, StartsOnceWithItsPrivateConfiguration) {
  ensureEngine();
  ASSERT_TRUE(engineStarted());
  const std::string folder = engineConfigureFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(std::string(std::getenv("MAGICK_CONFIGURE_PATH")), folder);
  ensureEngine();  // a second call changes nothing
  EXPECT_EQ(engineConfigureFolder(), folder);

  EXPECT_NE(readText(std::filesystem::path(folder) / "log.xml").find("events=\"None\""),
            std::string::npos);
  const std::string policy = readText(std::filesystem::path(folder) / "policy.xml");
  for (const char* rule : {"pattern=\"EPHEMERAL\"", "pattern=\"MVG\"", "pattern=\"MSL\"",
                           "pattern=\"@*\"", "pattern=\"|*\""}) {
    EXPECT_NE(policy.find(rule), std::string::npos) << rule;
  }
}

// ImageMagick's own tools, pointed at the folder, must read it and enforce it.
TEST(Engine, PolicyIsEnforcedByImageMagick) {
  ensureEngine();
  const std::string env = "MAGICK_CONFIGURE_PATH='" + engineConfigureFolder() + "' ";
  const std::string resources = testing::runCommand(env + "convert -list resource 2>&1");
  EXPECT_NE(resources.find("Width: 32.8KP"), std::string::npos) << resources;
  EXPECT_NE(resources.find("Time: 300"), std::string::npos) << resources;

  const auto dir = std::filesystem::temp_directory_path() / "tarnwick-policy-test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "draw.mvg") << "viewbox 0 0 10 10\nfill red\nrectangle 0 0 9 9\n";
  std::ofstream(dir / "list.txt") << (dir / "draw.mvg").string() << "\n";
  const std::string mvg = testing::runCommand(env + "convert 'mvg:" + (dir / "draw.mvg").string() +
                                              "' '" + (dir / "out.png").string() + "' 2>&1");
  EXPECT_NE(mvg.find("not allowed by the security policy"), std::string::npos) << mvg;
  const std::string indirect =
      testing::runCommand(env + "convert '@" + (dir / "list.txt").string() + "' '" +
                          (dir / "out2.png").string() + "' 2>&1");
  EXPECT_NE(indirect.find("not allowed by the security policy"), std::string::npos) << indirect;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  std::filesystem::remove_all(dir);
}

// ImageMagick ends the process on a fatal error; the hook hears the cause first.
TEST(Engine, FatalErrorReachesTheHookThenEndsTheProcess) {
  ensureEngine();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const int out = fds[1];
    setEngineFatalHook(
        [out](const std::string& message) { (void)!::write(out, message.data(), message.size()); });
    MagickCore::MagickFatalError(MagickCore::ResourceLimitFatalError, "time limit exceeded",
                                 "Operation canceled");
    ::_exit(99);  // not reached
  }
  ::close(fds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, "The image engine stopped: time limit exceeded (Operation canceled)");
}

}  // namespace
}  // namespace tarnwick::image
