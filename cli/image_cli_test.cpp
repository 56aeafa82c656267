// tarnwick-cli's contract, run as a program: written paths on stdout, " (1)" numbering,
// "error: <text>" and status 1 on failure.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  fs::path dir_ = fs::temp_directory_path() / ("tarnwick-cli-test-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir_);
    auto png = tarnwick::testing::makeImage("-size 400x300 xc:orange", "png");
    std::ofstream(dir_ / "photo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), png.size());
    std::ofstream(dir_ / "fake.jpg") << "just text";
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun cli(const std::string& args, const std::string& env = "") {
    const std::string errFile = (dir_ / "stderr.txt").string();
    CliRun r;
    FILE* pipe = ::popen(("cd '" + dir_.string() + "' && " + env + " '" TARNWICK_CLI_BINARY "' " +
                          args + " 2>'" + errFile + "'")
                             .c_str(),
                         "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
  }
};

TEST_F(CliTest, WritesUniqueNamesAndPrintsEachPath) {
  CliRun first = cli("convert --format webp photo.png -o out");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "out/photo-convert.webp\n");
  CliRun second = cli("convert --format webp photo.png -o out");
  EXPECT_EQ(second.out, "out/photo-convert (1).webp\n");
  EXPECT_EQ(tarnwick::testing::runCommand("identify -format '%m %w %h' '" +
                                          (dir_ / "out/photo-convert (1).webp").string() + "'"),
            "WEBP 400 300");

  EXPECT_EQ(cli("probe photo.png").out, "{\"height\":300,\"width\":400}\n");
  EXPECT_EQ(cli("resize --width 200 --height 200 --no-link --format png photo.png -o out").out,
            "out/photo-resized.png\n");
  EXPECT_EQ(cli("resize --width 200 --height 0 --format png photo.png photo.png -o out").out,
            "out/photo-resize.png\nout/photo-resize (1).png\n");
  EXPECT_EQ(cli("rotate --rotation 270 --flip-h photo.png -o out").out,
            "out/photo-270\xC2\xB0-flipH.png\n");
  EXPECT_EQ(cli("crop --rect 10,10,100.7,50 photo.png -o out").out, "out/photo-cropped.png\n");
  EXPECT_EQ(tarnwick::testing::runCommand("identify -format '%w %h' '" +
                                          (dir_ / "out/photo-cropped.png").string() + "'"),
            "100 50");
  EXPECT_EQ(cli("filter --hue 180 photo.png -o out").out, "out/photo-filtered.png\n");
  EXPECT_EQ(cli("watermark --text Hello --position center photo.png -o out").out,
            "out/photo-watermarked.png\n");
  EXPECT_EQ(cli("collage --layout 3x3 --gap 0 photo.png -o out").out, "out/collage-3x3.jpg\n");
  EXPECT_EQ(cli("compress --format jpeg --quality 50 photo.png -o out").out,
            "out/photo-compress.jpeg\n");
  EXPECT_EQ(cli("rotate --help").status, 0);
}

TEST_F(CliTest, FailuresPrintOneErrorLineAndExitWithOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"convert --format webp fake.jpg -o out", "not an image"},
      {"convert --format cr2 photo.png -o out", "Camera RAW formats"},
      {"convert --format webp photo.png", "-o DIR is required"},
      {"convert photo.png -o out", "--format is required"},
      {"compress --format jpeg photo.png -o out", "--quality is required"},
      {"rotate --rotation 45 photo.png -o out", "0, 90, 180 or 270"},
      {"rotate --spin photo.png -o out", "unknown option --spin"},
      {"probe missing.png", "cannot read missing.png"},
      {"crop --rect 1,2,3 photo.png -o out", "--rect needs X,Y,W,H"},
      {"resize --width wide --format png photo.png -o out", "--width needs a number"},
      {"crop --rect 0,0,1e10,1e10 photo.png -o out", "\"width\" must be"},
      {"watermark --font-size 1e9 photo.png -o out", "\"fontSize\" must be"},
  };
  for (const auto& [args, cause] : cases) {
    CliRun r = cli(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_TRUE(r.err.starts_with("error: ")) << args << ": " << r.err;
    EXPECT_NE(r.err.find(cause), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(CliTest, AWorkerCrashIsOneErrorLine) {
  CliRun r =
      cli("convert --format png photo.png -o out", "TARNWICK_WORKER='" TARNWICK_TEST_WORKER "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: The processing worker stopped unexpectedly\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "photo-convert.png"));
}

}  // namespace
