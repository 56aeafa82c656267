// What scripts rely on, run as a program: exit statuses, "-" for standard input and output,
// "-o" as a file or a folder, --json, --quiet and --version.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli_test_fixture.h"
#include "core/image/test_fixtures.h"
#include "core/pdf/pdf_test_fixtures.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::CliRun;

// Gives each test its own set of inputs. The page counts differ so that a merge can be recognised
// by its sum, and locked.pdf opens with the user password "pw".
class CliContractTest : public tarnwick::testing::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    writeFile("photo.png", tarnwick::testing::makeImage("-size 40x30 xc:orange", "png"));
    writeFile("two.pdf", tarnwick::pdf::testing::makeLetterPdf(2));
    writeFile("three.pdf", tarnwick::pdf::testing::makeLetterPdf(3));
    writeFile("locked.pdf", tarnwick::pdf::testing::encryptPdf(
                                tarnwick::pdf::testing::makeLetterPdf(1), "pw", "own", "aes-256"));
  }
  int pages(const std::string& name) {
    return tarnwick::pdf::testing::pdfinfoPages(tarnwick::pdf::testing::readFile(dir_ / name));
  }
};

TEST_F(CliContractTest, ExitStatusTellsWhatWentWrong) {
  struct Case {
    const char* args;
    int status;
  };
  const Case cases[] = {
      {"merge two.pdf three.pdf -o out/", 0},
      {"probe missing.png", 1},
      {"probe /dev/zero", 1},
      {"split photo.png -o out/", 1},
      {"analyze photo.png", 1},  // it answers with defaults: the command line must not
      {"convert --format webp --bogus photo.png -o out/", 2},
      {"frobnicate photo.png", 2},
      {"", 2},
      {"rotate --rotation 45 photo.png -o out/", 2},
      {"convert --format webp photo.png photo.png -o one.webp", 2},
      {"split locked.pdf -o out/", 3},
      {"merge two.pdf locked.pdf -o out/", 3},
      {"analyze locked.pdf", 3},
      {"unlock --password-stdin locked.pdf -o out/ < wrong.txt", 3},
      {"unlock --password-stdin locked.pdf -o out/ < /dev/null", 3},
      {"compress-pdf --mode standard --level 10 two.pdf -o out/", 4},
  };
  writeFile("wrong.txt", {'n', 'o', '\n'});
  writeFile("right.txt", {'p', 'w', '\n'});
  for (const auto& c : cases) {
    CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << c.args;
    }
    if (c.status == 1 || c.status == 3 || (c.status == 2 && *c.args)) {
      EXPECT_TRUE(r.err.starts_with("error: ") && lines == 1) << c.args << ": " << r.err;
    }
    if (c.status == 4) {
      EXPECT_TRUE(r.err.starts_with("error: nothing written") && lines == 1) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "one.webp"));
  EXPECT_EQ(cli("unlock --password-stdin locked.pdf -o out/ < right.txt").status, 0);
}

TEST_F(CliContractTest, StandardInputAndOutputCarryTheFile) {
  CliRun image = shell("cat photo.png | $TW convert --format webp - -o - > piped.webp");
  EXPECT_EQ(image.status, 0) << image.err;
  EXPECT_EQ(image.err, "");
  EXPECT_EQ(tarnwick::testing::runCommand("identify -format '%m %w %h' '" +
                                          (dir_ / "piped.webp").string() + "'"),
            "WEBP 40 30");

  CliRun pdf = shell("$TW merge - three.pdf -o - < two.pdf > merged.pdf");
  EXPECT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(pages("merged.pdf"), 5);

  // Named after the bytes' own type when written to a folder.
  EXPECT_EQ(shell("$TW split - -o out/ < two.pdf").out, "out/stdin-split.zip\n");
  EXPECT_EQ(shell("$TW rotate --rotation 90 - -o out/ < photo.png").out,
            "out/stdin-90\xC2\xB0.png\n");
  EXPECT_EQ(shell("$TW pdf-info - < three.pdf").out, "{\"encrypted\":false,\"pageCount\":3}\n");
  // A file goes to the worker open, once for each of pdf-info's two calls; a named pipe is
  // read here instead, once.
  EXPECT_EQ(shell("$TW pdf-info three.pdf").out, "{\"encrypted\":false,\"pageCount\":3}\n");
  EXPECT_EQ(shell("mkfifo pipe.pdf && (cat three.pdf > pipe.pdf &) && $TW pdf-info pipe.pdf").out,
            "{\"encrypted\":false,\"pageCount\":3}\n");

  // Nothing else on standard output: a second output, or a JSON report, is refused.
  CliRun two = cli("convert --format webp photo.png photo.png -o -");
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(cli("--json convert --format webp photo.png -o -").status, 2);
  EXPECT_EQ(cli("merge - - -o out/ < two.pdf").status, 2);
}

TEST_F(CliContractTest, OutputIsAFileOrAFolder) {
  // A new name is the file itself, replaced on the next run rather than numbered.
  EXPECT_EQ(cli("merge two.pdf three.pdf -o result.pdf").out, "result.pdf\n");
  // The second merge uses other inputs on purpose: 2 + 2 = 4 pages instead of 5 proves that the
  // old file was replaced and not kept.
  EXPECT_EQ(cli("merge two.pdf two.pdf -o result.pdf").out, "result.pdf\n");
  EXPECT_EQ(pages("result.pdf"), 4);
  // Neither deep nor deep/er exists yet, so the command has to create both.
  EXPECT_EQ(cli("merge two.pdf three.pdf -o deep/er/result.pdf").out, "deep/er/result.pdf\n");
  EXPECT_EQ(pages("deep/er/result.pdf"), 5);
  // Counts the folder's entries: one means that no temporary file was left beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "deep/er"), fs::directory_iterator()), 1);

  // An existing folder, or a path ending in "/", takes the app's names.
  fs::create_directory(dir_ / "existing");
  EXPECT_EQ(cli("merge two.pdf three.pdf -o existing").out, "existing/merged.pdf\n");
  // Repeating the same command keeps the first file and numbers the second, unlike the named file
  // above.
  EXPECT_EQ(cli("merge two.pdf three.pdf -o existing").out, "existing/merged (1).pdf\n");
  EXPECT_EQ(cli("merge two.pdf three.pdf -o fresh/").out, "fresh/merged.pdf\n");
  EXPECT_EQ(cli("convert --format webp photo.png photo.png -o many/").out,
            "many/photo-convert.webp\nmany/photo-convert (1).webp\n");
}

TEST_F(CliContractTest, JsonReportsPathsAndResults) {
  CliRun merged = cli("--json merge two.pdf three.pdf -o out/");
  ASSERT_EQ(merged.status, 0) << merged.err;
  const json m = json::parse(merged.out);
  EXPECT_EQ(m["status"], 0);
  EXPECT_EQ(m["outputs"], json::array({"out/merged.pdf"}));
  EXPECT_EQ(m["results"][0]["pageCount"], 5);

  const json probe = json::parse(cli("probe photo.png --json").out);
  EXPECT_EQ(probe["results"][0], json({{"width", 40}, {"height", 30}, {"frames", 1}}));
  EXPECT_EQ(probe["outputs"], json::array());

  CliRun failed = cli("--json split locked.pdf -o out/");
  EXPECT_EQ(failed.status, 3);
  const json f = json::parse(failed.out);
  EXPECT_EQ(f["status"], 3);
  EXPECT_EQ(f["error"], "The PDF is encrypted");
  EXPECT_TRUE(failed.err.starts_with("error: "));

  const json usage = json::parse(cli("probe --bogus photo.png --json").out);
  EXPECT_EQ(usage["status"], 2);
  EXPECT_EQ(usage["error"], "unknown option --bogus");
  const json unknown = json::parse(cli("--json frobnicate photo.png").out);
  EXPECT_EQ(unknown["status"], 2);
  EXPECT_EQ(unknown["error"], "unknown command \"frobnicate\"");

  const json small = json::parse(cli("--json compress-pdf --mode standard two.pdf -o out/").out);
  EXPECT_EQ(small["status"], 4);
  EXPECT_EQ(small["results"][0]["smaller"], false);
  EXPECT_TRUE(small["error"].get<std::string>().starts_with("nothing written")) << small;
  EXPECT_EQ(small["schema"], 1);
}

TEST_F(CliContractTest, QuietVersionAndManualPage) {
  CliRun quiet = cli("--quiet convert --format webp photo.png -o out/");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "out/photo-convert.webp"));
  CliRun notSmaller = cli("compress-pdf --quiet --mode standard two.pdf -o out/");
  EXPECT_EQ(notSmaller.status, 4);
  // Nothing written is a failure of the run: its line stays under --quiet.
  EXPECT_TRUE(notSmaller.err.starts_with("error: nothing written")) << notSmaller.err;
  // An answer is what the command is for: --quiet keeps it.
  EXPECT_EQ(cli("--quiet check-protection locked.pdf").out, "true\n");

  EXPECT_EQ(cli("--version").out, "tarnwick-cli " TARNWICK_VERSION "\n");
#ifdef TARNWICK_MAN_PAGE
  std::ifstream man(TARNWICK_MAN_PAGE);
  const std::string page(std::istreambuf_iterator<char>(man), {});
  EXPECT_NE(page.find(".TH TARNWICK-CLI \"1\""), std::string::npos);
  EXPECT_NE(page.find("\\-\\-json"), std::string::npos);
  EXPECT_NE(page.find(TARNWICK_VERSION), std::string::npos);
#endif
}

// -o FILE replaces a plain file only; through a symlink the target is replaced, keeping its
// permissions, and the link stays a link.
TEST_F(CliContractTest, OutputFileReplacesOnlyPlainFiles) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  for (const char* target : {"/dev/null", "pipe"}) {
    const CliRun r = cli(std::string("convert --format webp photo.png -o ") + target);
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_NE(r.err.find("is not a plain file"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  writeFile("kept.webp", {1, 2, 3});
  fs::permissions(dir_ / "kept.webp", fs::perms(0640));
  fs::create_symlink("kept.webp", dir_ / "link.webp");
  ASSERT_EQ(cli("convert --format webp photo.png -o link.webp").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.webp"));
  EXPECT_EQ(readFile("kept.webp").substr(0, 4), "RIFF");
  EXPECT_EQ(fs::status(dir_ / "kept.webp").permissions(), fs::perms(0640));
}

// A collage says which images it left out, and is no success when it could read none.
TEST_F(CliContractTest, CollageNamesTheImagesItCouldNotRead) {
  writeFile("junk.png", {'n', 'o', 'p', 'e'});
  const CliRun some = cli("collage photo.png junk.png -o out/");
  EXPECT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(some.err, "left out junk.png: it could not be read\n");
  EXPECT_TRUE(fs::exists(dir_ / "out" / "collage-2x2.jpg"));
  const CliRun none = cli("collage junk.png junk.png -o none/");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "error: None of the chosen images could be read: junk.png, junk.png\n");
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

// Failures to read or write say what happened in plain words, about the names given.
TEST_F(CliContractTest, FileFailuresAreToldInPlainWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"probe missing.png", "error: cannot read missing.png: there is no such file or folder\n"},
      {"convert --format webp photo.png -o /proc/none/x.webp",
       "error: cannot create /proc/none: there is no such file or folder\n"},
      {"convert --format webp photo.png -o - > /dev/full",
       "error: cannot write to standard output: the disk is full\n"},
  };
  for (const auto& [args, err] : cases) {
    const CliRun r = cli(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, err) << args;
  }
}

// A reader that stops early ("| head") ends the run quietly with 141, as a pipe's writer does.
TEST_F(CliContractTest, AClosedStandardOutputEndsQuietly) {
  writeFile("large.png", tarnwick::testing::makeImage("-size 600x600 plasma:", "png"));
  const CliRun r = shell("{ $TW convert --format bmp large.png -o -; echo $? > status; } | true");
  EXPECT_EQ(readFile("status"), "141\n");
  EXPECT_EQ(r.err, "");
}

// --json gives one object whatever goes wrong, before the command's name too.
TEST_F(CliContractTest, JsonIsAlwaysOneObject) {
  const std::pair<const char*, const char*> cases[] = {
      {"--json", "no command given"},
      {"--json --bogus convert", "unknown option --bogus"},
      {"--json --timeout soon convert", "--timeout"},
      {"--json frobnicate photo.png", "unknown command \"frobnicate\""},
      {"--json convert --format xyz photo.png -o out/", "This output format is not supported"},
  };
  for (const auto& [args, error] : cases) {
    const CliRun r = cli(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
    const json report = json::parse(r.out);
    EXPECT_EQ(report["schema"], 1) << args;
    EXPECT_EQ(report["status"], 2) << args;
    EXPECT_NE(report.value("error", "").find(error), std::string::npos) << args << ": " << r.out;
  }
}

// Inputs are named as they were given, and are opened a frame's worth at a time: more
// inputs than the descriptor limit allows at once still work.
TEST_F(CliContractTest, ManyInputsAndTheirNamesAsGiven) {
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "fake.jpg") << "just text";
  const CliRun named = cli("convert --format webp photo.png sub/fake.jpg -o out/");
  EXPECT_EQ(named.status, 1);
  EXPECT_TRUE(named.err.starts_with("error: sub/fake.jpg: ")) << named.err;
  writeFile("dot.png", tarnwick::testing::makeImage("-size 4x4 xc:red", "png"));
  const CliRun many = shell(
      "ulimit -n 1024 && set -- && for i in $(seq 1100); do set -- \"$@\" dot.png; done && "
      "$TW images-to-pdf \"$@\" -o many.pdf");
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(pages("many.pdf"), 1100);
}

// Standard input is named by the core's own format test: an SVG whose root comes after a
// long prologue keeps its format from a pipe as from a path.
TEST_F(CliContractTest, StandardInputIsNamedAsAPathIs) {
  const std::string svg = "<!--" + std::string(5000, ' ') +
                          "--><svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'>"
                          "<rect width='8' height='4' fill='red'/></svg>";
  writeFile("late.svg", std::vector<std::uint8_t>(svg.begin(), svg.end()));
  const CliRun byPath = cli("rotate --rotation 90 late.svg -o out/");
  const CliRun byPipe = shell("$TW rotate --rotation 90 - -o out/ < late.svg");
  EXPECT_EQ(byPath.out, "out/late-90\xC2\xB0.svg\n") << byPath.err;
  EXPECT_EQ(byPipe.out, "out/stdin-90\xC2\xB0.svg\n") << byPipe.err;
}

}  // namespace
