/*
 * Checks fileUriPath alone with a table of URIs, then launchFiles with a whole command line, where
 * skipped arguments must leave no entry and refused ones must keep their place. The calls work on
 * text, so none of the paths has to exist.
 */
#include "host/services/launch_files.h"

#include <gtest/gtest.h>

namespace tarnwick::host {
namespace {

TEST(FileUri, LocalFilesOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///home/u/My%20Photo.jpg", "/home/u/My Photo.jpg"},
      {"file://localhost/tmp/a.pdf", "/tmp/a.pdf"},
      {"FILE://LocalHost/tmp/a.pdf", "/tmp/a.pdf"},
      {"file:/tmp/a.png", "/tmp/a.png"},
      {"file:///tmp/caf%C3%A9%25.png", "/tmp/caf\xc3\xa9%.png"},
      {"file:///tmp/100%2525.png", "/tmp/100%25.png"},  // decoded once only
      {"file:///tmp/%e2%82%ac.png", "/tmp/\xe2\x82\xac.png"},
      {"file:///tmp/%ff.png", "/tmp/\xff.png"},  // any bytes: Linux names are bytes
      {"file://otherhost/tmp/a.png", std::nullopt},
      {"file://localhost.evil/tmp/a.png", std::nullopt},
      {"file://", std::nullopt},
      {"file:tmp/a.png", std::nullopt},
      {"file:///tmp/a%2Fb.png", std::nullopt},
      {"file:///tmp/a%2fb.png", std::nullopt},
      {"file:///tmp/a%00.png", std::nullopt},
      {"file:///tmp/a%4.png", std::nullopt},
      {"file:///tmp/a%zz.png", std::nullopt},
      {"file:///tmp/a.png?x=1", std::nullopt},
      {"file:///tmp/a.png#page=2", std::nullopt},
      {"https://example.org/a.png", std::nullopt},
  };
  for (const auto& [uri, expected] : cases) {
    auto path = fileUriPath(uri);
    // Presence is compared first and the text only when both sides have one, so a wrong refusal
    // fails its row without reading an empty optional.
    EXPECT_EQ(path.has_value(), expected.has_value()) << uri;
    if (path && expected) {
      EXPECT_EQ(path->string(), *expected) << uri;
    }
  }
}

TEST(LaunchFiles, PathsUrisLinksAndOptions) {
  const auto ownLink = [](std::string_view arg) { return arg.starts_with("app-x:"); };
  const std::vector<std::string> args = {
      "/opt/Tarnwick.app/Contents/MacOS/tarnwick",
      "--automation",
      "photo.jpg",
      "../scans/page 1.pdf",
      "/abs/report.pdf",
      "file:///home/u/My%20Photo.heic",
      "app-x://open?tool=merge",
      "https://example.org/a.png",
      "file://elsewhere/a.png",
      "notes:2024.png",  // a file name with a colon, not a URI
      "",
      "--",
      "-dash.png",
  };
  // Of the 13 arguments five leave no entry: the program path, "--automation", the app-x link, the
  // empty one and "--". The other eight must come back in order, two of them refused.
  const auto files = launchFiles(args, "/home/u/work", ownLink);
  struct Want {
    std::string path, shown;
    bool refused;
  } want[] = {
      {"/home/u/work/photo.jpg", "photo.jpg", false},
      {"/home/u/work/../scans/page 1.pdf", "page 1.pdf", false},
      {"/abs/report.pdf", "report.pdf", false},
      {"/home/u/My Photo.heic", "My Photo.heic", false},
      {"", "https://example.org/a.png", true},
      {"", "file://elsewhere/a.png", true},
      {"/home/u/work/notes:2024.png", "notes:2024.png", false},
      {"/home/u/work/-dash.png", "-dash.png", false},
  };
  // Has to stop the test on a mismatch, because the loop indexes want by the size of files.
  ASSERT_EQ(files.size(), std::size(want));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path.string(), want[i].path) << i;
    EXPECT_EQ(files[i].shown, want[i].shown) << i;
    EXPECT_EQ(files[i].refusal.empty(), !want[i].refused) << i;
  }
  // Both are refused, but the reason depends on the scheme: index 4 is the https address, index 5
  // the file URI with another host.
  EXPECT_EQ(files[4].refusal, "only files on this computer can be opened");
  EXPECT_EQ(files[5].refusal, "it is not a file on this computer");
}

TEST(LaunchFiles, RelativePathWithoutAWorkingFolderIsRefused) {
  // An empty working directory is not absolute, so "a.png" has nothing to be joined to, while
  // "/b.png" does not need it. The empty third argument also covers a launch without a link test.
  const auto files = launchFiles({"app", "a.png", "/b.png"}, "", {});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].path.empty());
  EXPECT_EQ(files[0].refusal, "the folder it was given from is not known");
  EXPECT_EQ(files[1].path, "/b.png");
  EXPECT_TRUE(launchFiles({"app"}, "/w", {}).empty());
}

}  // namespace
}  // namespace tarnwick::host
