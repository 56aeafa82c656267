// tarnwick-cli's image commands, run as a program: written paths on stdout, " (1)"
// numbering, one "error: <text>" line and the status of the failure.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli_test_fixture.h"
#include "core/image/test_fixtures.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::CliRun;

// Gives each test a real 400 x 300 PNG and a file that is a JPEG by name only, which can be read
// but not decoded.
class ImageCliTest : public tarnwick::testing::CliTest {
 protected:
  void SetUp() override {
    // Goes first, because writeFile and dir_ below belong to the base fixture.
    CliTest::SetUp();
    writeFile("photo.png", tarnwick::testing::makeImage("-size 400x300 xc:orange", "png"));
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // command runs.
    std::ofstream(dir_ / "fake.jpg") << "just text";
  }
};

TEST_F(ImageCliTest, WritesUniqueNamesAndPrintsEachPath) {
  CliRun first = cli("convert --format webp photo.png -o out/");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "out/photo-convert.webp\n");
  // The same command again finds its name taken: the new file gets " (1)" and the first is not
  // replaced.
  CliRun second = cli("convert --format webp photo.png -o out/");
  EXPECT_EQ(second.out, "out/photo-convert (1).webp\n");
  // identify looks at the numbered file independently of the CLI, so the format and size are
  // checked and not just the name.
  EXPECT_EQ(tarnwick::testing::runCommand("identify -format '%m %w %h' '" +
                                          (dir_ / "out/photo-convert (1).webp").string() + "'"),
            "WEBP 400 300");

  // The exact text can be compared because nlohmann::json keeps object keys sorted: frames,
  // height, width.
  EXPECT_EQ(cli("probe photo.png").out, "{\"frames\":1,\"height\":300,\"width\":400}\n");
  // One input gets the "-resized" name, two get "-resize" in the next check. There the same photo
  // is given twice, so the second output also has to be numbered within one call.
  EXPECT_EQ(cli("resize --width 200 --height 200 --no-link --format png photo.png -o out/").out,
            "out/photo-resized.png\n");
  EXPECT_EQ(cli("resize --width 200 --height 0 --format png photo.png photo.png -o out/").out,
            "out/photo-resize.png\nout/photo-resize (1).png\n");
  EXPECT_EQ(cli("rotate --rotation 270 --flip-h photo.png -o out/").out,
            "out/photo-270\xC2\xB0-flipH.png\n");
  // The width 100.7 is cut to 100, not rounded to 101, as the size read back below shows.
  EXPECT_EQ(cli("crop --rect 10,10,100.7,50 photo.png -o out/").out, "out/photo-cropped.png\n");
  EXPECT_EQ(tarnwick::testing::runCommand("identify -format '%w %h' '" +
                                          (dir_ / "out/photo-cropped.png").string() + "'"),
            "100 50");
  EXPECT_EQ(cli("filter --hue 180 photo.png -o out/").out, "out/photo-filtered.png\n");
  EXPECT_EQ(cli("watermark --text Hello --position center photo.png -o out/").out,
            "out/photo-watermarked.png\n");
  // One image for nine cells is enough; the empty ones are no error.
  EXPECT_EQ(cli("collage --layout 3x3 --gap 0 photo.png -o out/").out, "out/collage-3x3.jpg\n");
  // The extension repeats the format as typed, so jpeg gives .jpeg and not .jpg.
  EXPECT_EQ(cli("compress --format jpeg --quality 50 photo.png -o out/").out,
            "out/photo-compress.jpeg\n");
  EXPECT_EQ(cli("rotate --help").status, 0);
  // Without --format, -o's extension names the format.
  EXPECT_EQ(cli("convert photo.png -o named.WEBP").out, "named.WEBP\n");
  // A WebP file is a RIFF container and starts with those four letters, so this proves the content
  // and not only the name. The upper-case extension was understood too.
  EXPECT_EQ(readFile("named.WEBP").substr(0, 4), "RIFF");
  // jpeg and .jpg count as the same format; the x.png case in the next test shows a real mismatch.
  EXPECT_EQ(cli("convert --format jpeg photo.png -o named.jpg").status, 0);
}

TEST_F(ImageCliTest, FailuresPrintOneErrorLineWithTheirStatus) {
  // cause is only a part of the expected message, so the wording around it may change without
  // breaking the case.
  struct Case {
    const char* args;
    int status;
    const char* cause;
  };
  // Status 1 stands for a file that could not be read or processed, 2 for a command line that is
  // wrong in itself, such as a missing option or a value out of range.
  const Case cases[] = {
      {"convert --format webp fake.jpg -o out/", 1, "not an image"},
      {"probe missing.png", 1, "cannot read missing.png"},
      {"convert --format cr2 photo.png -o out/", 2, "Camera RAW formats"},
      {"convert --format xyz photo.png -o out/", 2, "This output format is not supported"},
      {"convert --format webp photo.png", 2, "-o is required"},
      {"convert photo.png -o out/", 2, "--format is required"},
      {"compress --format jpeg photo.png -o out/", 2, "--quality is required"},
      {"rotate --rotation 45 photo.png -o out/", 2, "0, 90, 180 or 270"},
      {"rotate --spin photo.png -o out/", 2, "unknown option --spin"},
      {"crop --rect 1,2,3 photo.png -o out/", 2, "--rect needs X,Y,W,H"},
      {"resize --width wide --format png photo.png -o out/", 2, "--width needs a number"},
      {"crop --rect 0,0,1e10,1e10 photo.png -o out/", 2, "\"width\" must be"},
      {"watermark --font-size 1e9 photo.png -o out/", 2, "--font-size must be"},
      {"convert --format webp photo.png -o x.png", 2, "does not match the extension of -o x.png"},
      {"convert --quality 50.5 --format webp photo.png -o out/", 2, "needs a whole number"},
  };
  // The checks do not stop the loop, and each message carries the arguments, so one run shows
  // every failing case.
  for (const auto& c : cases) {
    CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_TRUE(r.err.starts_with("error: ")) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.args << ": " << r.err;
    // One newline means that no usage text or second message follows the error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// Several inputs are one call; each that cannot be read or processed has its own line, and
// the others are written in order.
TEST_F(ImageCliTest, EachFailingInputOfManyHasItsOwnErrorLine) {
  // The two bad files fail at different points: missing.png when the CLI opens it, fake.jpg in the
  // worker. The photo stands first and last to show that the work goes on past both.
  CliRun r = cli("convert --format webp photo.png fake.jpg missing.png photo.png -o out/");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "out/photo-convert.webp\nout/photo-convert (1).webp\n");
  // Two lines for two bad files. Their order is not checked: the read failure is printed before
  // the call is made, although missing.png comes later on the command line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find("error: cannot read missing.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error: fake.jpg: "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "photo-convert (1).webp"));
}

TEST_F(ImageCliTest, AWorkerCrashIsOneErrorLine) {
  // The second argument sets the environment of the run, here putting the test worker in place of
  // the real one. The macro is a string literal, joined to its neighbours by the compiler.
  CliRun r =
      cli("convert --format png photo.png -o out/", "TARNWICK_WORKER='" TARNWICK_TEST_WORKER "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: The processing worker stopped unexpectedly\n");
  EXPECT_EQ(r.out, "");
  // A crash must not leave a file under the output's name either.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "photo-convert.png"));
}

// The worker's output reaches this program's stderr as plain text: no control sequence of a
// compromised worker gets to the user's terminal.
TEST_F(ImageCliTest, WorkerOutputReachesStderrWithoutControlCharacters) {
  CliRun r = cli("probe photo.png", "TARNWICK_WORKER='" TARNWICK_TEST_WORKER "'");
  EXPECT_EQ(r.status, 0) << r.err;
  // Each ? stands where a control character was, while the printable rest stays: ?[2J is the
  // clear-screen sequence without its escape.
  EXPECT_NE(r.err.find("worker note ?]0;owned? ?[2J end\n"), std::string::npos) << r.err;
  // 0x1b is the escape character that begins such sequences; without it a terminal shows the rest
  // as text.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

}  // namespace

namespace {

// What the libraries print of their own (fontconfig without a configuration, librsvg's and
// pango's log lines, a PDF's broken font) stays off the terminal: the output path only.
TEST_F(ImageCliTest, LibraryMessagesStayOffTheTerminal) {
  // A family that does not exist and a bold part make the text renderer search for fonts, which is
  // when such messages appear.
  std::ofstream(dir_ / "text.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"50\"><text x=\"5\" "
         "y=\"30\" font-family=\"NoSuchFamily\" font-size=\"20\">Hello <tspan "
         "font-weight=\"bold\">you</tspan></text></svg>";
  // The first run keeps the normal environment; the second points fontconfig at a file that does
  // not exist.
  for (const char* env : {"", "FONTCONFIG_FILE=/nonexistent/fonts.conf"}) {
    CliRun run = cli("convert --format png text.svg -o out/", env);
    EXPECT_EQ(run.status, 0) << env << run.err;
    EXPECT_EQ(run.err, "") << env;
    // Both runs write to the same folder, so the second gets the numbered name; the loop accepts
    // either.
    EXPECT_TRUE(run.out.ends_with("text-convert.png\n") ||
                run.out.ends_with("text-convert (1).png\n"))
        << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}

}  // namespace
