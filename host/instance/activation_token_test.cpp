#include "host/instance/activation_token.h"

#include <gtest/gtest.h>

#include "host/instance/single_instance.h"
#include "host/services/launch_files.h"

namespace tarnwick::host {
namespace {

TEST(ActivationToken, TakenFromTheLaunchersVariables) {
  struct Case {
    const char* xdg;
    const char* startup;
    std::string expected;
  };
  const std::string longToken(513, 'a');
  for (const Case& c : {
           Case{"wayland-1", "x11_TIME42", "wayland-1"},
           Case{nullptr, "gnome-shell-77-host-tarnwick-0_TIME1234",
                "gnome-shell-77-host-tarnwick-0_TIME1234"},
           Case{"", "x11_TIME42", "x11_TIME42"},
           Case{"two words", "x11_TIME42", "x11_TIME42"},
           Case{longToken.c_str(), nullptr, ""},
           Case{"line\nbreak", "caf\xc3\xa9", ""},
           Case{nullptr, nullptr, ""},
       }) {
    EXPECT_EQ(activationToken(c.xdg, c.startup), c.expected)
        << (c.xdg ? c.xdg : "null") << " / " << (c.startup ? c.startup : "null");
  }
}

// The token rides in the launch message; the first copy takes it out again, and neither the
// files nor the links of the launch change.
TEST(ActivationToken, CrossesTheLaunchMessageWithoutBecomingAFile) {
  const std::vector<std::string> args{"/usr/bin/tarnwick", "photo.png", "--", "-dash.png"};
  SecondLaunch launch{"/home/u", withActivationToken(args, "launcher-token_TIME9")};
  auto received = decodeLaunchMessage(encodeLaunchMessage(launch));
  ASSERT_TRUE(received);
  const auto noLinks = [](std::string_view) { return false; };
  const auto files = launchFiles(received->args, received->workingDirectory, noLinks);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "/home/u/photo.png");
  EXPECT_EQ(files[1].path, "/home/u/-dash.png");

  EXPECT_EQ(takeActivationToken(received->args), "launcher-token_TIME9");
  EXPECT_EQ(received->args, args);
  EXPECT_EQ(takeActivationToken(received->args), std::nullopt);
  EXPECT_EQ(withActivationToken(args, ""), args);
}

TEST(ActivationToken, OnlyRightAfterTheProgramPathAndOnlyUsable) {
  std::vector<std::string> later{"tarnwick", "a.png", "--activation-token=x"};
  EXPECT_EQ(takeActivationToken(later), std::nullopt);
  EXPECT_EQ(later.size(), 3u);

  std::vector<std::string> control{"tarnwick", "--activation-token=bad\ttoken", "a.png"};
  EXPECT_EQ(takeActivationToken(control), std::nullopt);
  EXPECT_EQ(control, (std::vector<std::string>{"tarnwick", "a.png"}));
}

}  // namespace
}  // namespace tarnwick::host
