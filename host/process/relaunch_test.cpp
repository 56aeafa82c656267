/*
 * Checks how the bundle's executable name is parsed, which command a restart picks and that a
 * failed start throws. The bundle case builds a small bundle in a temporary folder.
 */
#include "host/process/relaunch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tarnwick::host {
namespace {

TEST(Relaunch, BundleExecutableFromPlist) {
  // Another key with its own string comes first and a line break splits the pair, so the match
  // must be tied to the right key.
  EXPECT_EQ(bundleExecutable("<dict><key>CFBundleName</key><string>T</string>\n"
                             "  <key>CFBundleExecutable</key>\n  <string>tarnwick</string></dict>"),
            "tarnwick");
  EXPECT_EQ(bundleExecutable("<key>CFBundleName</key><string>x</string>"), std::nullopt);
  // A value with a slash would lead out of the MacOS folder, so it counts as no name.
  EXPECT_EQ(bundleExecutable("<key>CFBundleExecutable</key><string>../../bin/sh</string>"),
            std::nullopt);
}

TEST(Relaunch, BundleAwareCommand) {
  // mkdtemp replaces the X's in place, so the template must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "bundle-XXXXXX").string();
  std::filesystem::path root = ::mkdtemp(pattern.data());
  auto macos = root / "Tarnwick.app" / "Contents" / "MacOS";
  std::filesystem::create_directories(macos);
  // The temporary stream is closed at the end of the statement, so the text is on disk before it
  // is read.
  std::ofstream(macos.parent_path() / "Info.plist")
      << "<plist><dict><key>CFBundleExecutable</key><string>tarnwick-new</string></dict></plist>";

  auto inBundle = relaunchCommand(macos / "tarnwick", {"--x"});
  EXPECT_EQ(inBundle.executable, macos / "tarnwick-new");
  EXPECT_TRUE(inBundle.args.empty());

  auto plain = relaunchCommand(root / "bin" / "tarnwick", {"--x", "y"});
  EXPECT_EQ(plain.executable, root / "bin" / "tarnwick");
  EXPECT_EQ(plain.args, (std::vector<std::string>{"--x", "y"}));

  // Without the plist the bundle path falls back to the running executable.
  std::filesystem::remove(macos.parent_path() / "Info.plist");
  EXPECT_EQ(relaunchCommand(macos / "tarnwick", {}).executable, macos / "tarnwick");
  std::filesystem::remove_all(root);
}

TEST(Relaunch, SpawnFailureIsReported) {
  EXPECT_THROW(spawnDetached({"/nonexistent/tarnwick", {}}, {}), std::runtime_error);
}

}  // namespace
}  // namespace tarnwick::host
