/*
 * Checks the engine's private configuration both from inside the process and through ImageMagick's
 * command-line tool. ensureEngine starts the engine, so every test that asks the linked library
 * about its policy calls it first; repeated calls are harmless. The policy test with the external
 * tool needs no started engine: it writes the two configuration texts to a folder of its own and
 * points child processes at it. The last test runs its fatal error in a forked child, because that
 * error ends the process it happens in.
 */
#include "core/image/engine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"

#include <Magick++.h>

namespace tarnwick::image {
namespace {

TEST(Engine, StartsOnceWithItsPrivateConfiguration) {
  ensureEngine();
  ASSERT_TRUE(engineStarted());
  const std::string folder = engineConfigureFolder();
  ASSERT_FALSE(folder.empty());
  ensureEngine();  // a second call changes nothing
  EXPECT_EQ(engineConfigureFolder(), folder);

  // These checks look for literal text, so a change of quoting or spacing in the generated XML
  // fails them even where the meaning is the same.
  EXPECT_NE(engineLogConfiguration().find("events=\"None\""), std::string::npos);
  const std::string policy = enginePolicyConfiguration();
  for (const char* rule : {"pattern=\"EPHEMERAL\"", "pattern=\"MVG\"", "pattern=\"MSL\"",
                           "pattern=\"@*\"", "pattern=\"|*\""}) {
    EXPECT_NE(policy.find(rule), std::string::npos) << rule;
  }
  EXPECT_EQ(policy.find("name=\"time\""), std::string::npos);  // no process-life limit
  // Later rules override earlier ones: the allow-list holds, everything else is refused.
  auto allowed = [](const char* coder) {
    // The query answers from the policy loaded in this process, so it tests what is in force and
    // not only what the text says.
    return MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain,
                                          MagickCore::ReadPolicyRights, coder) != 0;
  };
  for (const char* coder :
       {"PNG", "JPEG", "GIF", "BMP", "WEBP", "HEIC", "AVIF", "TIFF", "ICO", "PSD"}) {
    EXPECT_TRUE(allowed(coder)) << coder;
  }
  for (const char* coder :
       {"SVG", "MSVG", "SVGZ", "MVG", "MSL", "TEXT", "LABEL", "URL", "HTTP", "FTP", "EPHEMERAL",
        "MPC", "PCL",  "DOT",  "PS",  "PDF", "DNG",  "CR2",   "RAW", "TXT",  "XC",  "INLINE"}) {
    EXPECT_FALSE(allowed(coder)) << coder;
  }
  // Running an external program is a separate policy domain: refusing the SVG coder says nothing
  // about the delegate, so it is asked about on its own, with execute rights.
  EXPECT_FALSE(MagickCore::IsRightsAuthorized(MagickCore::DelegatePolicyDomain,
                                              MagickCore::ExecutePolicyRights, "svg:decode"));
}

// The folder goes once ImageMagick has read it, and ImageMagick is no longer pointed at it;
// the policy it loaded keeps holding.
TEST(Engine, RemovesItsFolderAndKeepsThePolicy) {
  ensureEngine();
  EXPECT_FALSE(std::filesystem::exists(engineConfigureFolder()));
  const char* path = std::getenv("MAGICK_CONFIGURE_PATH");
  // The variable may be unset or may hold a value unrelated to the engine's folder; only a value
  // still naming that folder is wrong.
  EXPECT_TRUE(path == nullptr || engineConfigureFolder() != path);

  EXPECT_FALSE(MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain,
                                              MagickCore::ReadPolicyRights, "MVG"));
  const std::string mvg = "viewbox 0 0 10 10\nfill red\nrectangle 0 0 9 9\n";
  Magick::Image image;
  try {
    // Naming the format sends the bytes straight to the MVG coder, so the result does not depend
    // on recognising the content.
    image.magick("MVG");
    image.read(Magick::Blob(mvg.data(), mvg.size()));
    ADD_FAILURE() << "MVG was read";
  } catch (const Magick::Exception& e) {
    // A malformed drawing would throw the same exception type, so the text has to show that the
    // policy was the cause.
    EXPECT_NE(std::string(e.what()).find("not allowed by the security policy"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(MagickCore::IsEventLogging());
}

// ImageMagick's own tools, pointed at a folder with the same files, must enforce them.
TEST(Engine, PolicyIsEnforcedByImageMagick) {
  const auto config = std::filesystem::temp_directory_path() / "tarnwick-policy-test-config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "log.xml") << engineLogConfiguration();
  std::ofstream(config / "policy.xml") << enginePolicyConfiguration();
  // Placed before a command, the assignment reaches that command only; the environment of the test
  // process stays as it was.
  const std::string env = "MAGICK_CONFIGURE_PATH='" + config.string() + "' ";
  const std::string resources = testing::runCommand(env + "convert -list resource 2>&1");
  EXPECT_NE(resources.find("Width: 32.8KP"), std::string::npos) << resources;
  EXPECT_NE(resources.find("Time: unlimited"), std::string::npos) << resources;

  const auto dir = std::filesystem::temp_directory_path() / "tarnwick-policy-test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "draw.mvg") << "viewbox 0 0 10 10\nfill red\nrectangle 0 0 9 9\n";
  // The list holds the path of the drawing, for the '@' form below, which takes file names from a
  // file.
  std::ofstream(dir / "list.txt") << (dir / "draw.mvg").string() << "\n";
  const std::string mvg = testing::runCommand(env + "convert 'mvg:" + (dir / "draw.mvg").string() +
                                              "' '" + (dir / "out.png").string() + "' 2>&1");
  EXPECT_NE(mvg.find("not allowed by the security policy"), std::string::npos) << mvg;
  const std::string indirect =
      testing::runCommand(env + "convert '@" + (dir / "list.txt").string() + "' '" +
                          (dir / "out2.png").string() + "' 2>&1");
  EXPECT_NE(indirect.find("not allowed by the security policy"), std::string::npos) << indirect;
  // The message alone would not prove that nothing was written, so the output must be absent too.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(config);
}

// ImageMagick ends the process on a fatal error; the hook hears the cause first.
TEST(Engine, FatalErrorReachesTheHookThenEndsTheProcess) {
  // The engine is started before the fork so that the child inherits it running and only has to
  // fail.
  ensureEngine();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const int out = fds[1];
    setEngineFatalHook(
        [out](const std::string& message) { (void)!::write(out, message.data(), message.size()); });
    // The hook joins the two texts: "time limit exceeded" and "Operation canceled" arrive as "time
    // limit exceeded (Operation canceled)".
    MagickCore::MagickFatalError(MagickCore::ResourceLimitFatalError, "time limit exceeded",
                                 "Operation canceled");
    ::_exit(99);  // not reached
  }
  ::close(fds[1]);
  std::string message;
  char buffer[256];
  // read returns 0 only when every write end is closed, so the parent has closed its own copy
  // first; otherwise this loop would wait for ever after the child ended.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // Status 99 here would mean that the fatal error call had returned.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, "The image engine stopped: time limit exceeded (Operation canceled)");
}

}  // namespace
}  // namespace tarnwick::image
