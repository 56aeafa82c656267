// The page options of tarnwick-cli (split, merge, pdf-to-images, organise) become the
// arguments the table declares. A test worker answers with what it was sent.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli_test_fixture.h"

namespace {

using nlohmann::json;
using tarnwick::testing::CliRun;

// The input files hold only "%PDF", so the tests do not depend on real PDF content; the five pages
// that some cases count on cannot come from them.
class PageOptionsTest : public tarnwick::testing::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // "odd:2" looks like a file with a page range after the colon; it exists so that the whole
    // name can win over that reading.
    for (const char* name : {"doc.pdf", "ins.pdf", "odd:2"}) std::ofstream(dir_ / name) << "%PDF";
  }
  // The arguments the command sent, or the status and error line of a refusal.
  CliRun sent(const std::string& args) {
    // --json makes standard output one JSON object, which the tests parse for refusals as well.
    return cli("--json " + args, "TARNWICK_WORKER='" TARNWICK_TEST_WORKER "'");
  }
};

TEST_F(PageOptionsTest, OptionsBecomeTheDeclaredArguments) {
  struct Case {
    const char* args;
    json expected;  // a subset of the arguments sent
  };
  // A plan entry is file:page, with file 0 the first input, and an optional rotation. Order
  // 1,3-5,2 means 1,3,4,5,2; deleting 4 and turning 2 by 90 leaves 0:1,0:3,0:5,0:2:90. In merge
  // ranges a semicolon separates the inputs and an empty part means the whole file; with no range
  // at all the string is empty.
  const Case cases[] = {
      {"split doc.pdf -o out/", {{"mode", "pages"}}},
      {"split --ranges 1-3,5 doc.pdf -o out/", {{"mode", "ranges"}, {"ranges", "1-3,5"}}},
      {"split --every 2 doc.pdf -o out/", {{"mode", "every"}, {"every", 2}}},
      {"split --bookmarks doc.pdf -o out/", {{"mode", "bookmarks"}}},
      {"split --max-size 1.5 doc.pdf -o out/", {{"mode", "size"}, {"maxSizeMb", 1.5}}},
      {"merge doc.pdf:1-3 ins.pdf -o out/", {{"ranges", "1-3;"}}},
      {"merge doc.pdf ins.pdf:4- -o out/", {{"ranges", ";4-"}}},
      {"merge doc.pdf ins.pdf -o out/", {{"ranges", ""}}},
      // The whole name is a file: no range is cut off it.
      {"merge odd:2 doc.pdf -o out/", {{"ranges", ""}}},
      {"pdf-to-images --pages 2-5 doc.pdf -o out/", {{"range", "2-5"}, {"pages", "all"}}},
      {"pdf-to-images --pages first doc.pdf -o out/", {{"range", ""}, {"pages", "first"}}},
      {"pdf-to-images doc.pdf -o pages.jpg", {{"format", "jpg"}}},
      {"organise --order 1,3-5,2 --rotate 2:90 --delete 4 doc.pdf -o out/",
       {{"plan", "0:1,0:3,0:5,0:2:90"}, {"naming", "organised"}}},
      {"organise doc.pdf ins.pdf --delete 2-5 -o out/", {{"plan", "0:1,1:1,1:2,1:3,1:4,1:5"}}},
      {"organise --order 1:2,1 --extract doc.pdf ins.pdf -o out/",
       {{"plan", "1:2,0:1"}, {"naming", "extracted"}}},
  };
  for (const auto& c : cases) {
    const CliRun r = sent(c.args);
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    const json report = json::parse(r.out);
    const json& args = report["results"].back()["args"];
    for (const auto& [key, value] : c.expected.items()) {
      // A missing argument reads as null and fails the comparison instead of throwing. Arguments
      // outside the expected subset are not looked at.
      EXPECT_EQ(args.value(key, json()), value) << c.args << ": " << args;
    }
  }
  // The range must be gone from the first name while "odd:2" stays whole.
  const json merged = json::parse(sent("merge doc.pdf:1-3 odd:2 -o out/").out);
  EXPECT_EQ(merged["results"][0]["files"], json::array({"doc.pdf", "odd:2"}));
}

TEST_F(PageOptionsTest, BadPageChoicesAreUsageErrors) {
  // Each cause is only a fragment of the message, so the wording around it may change.
  const std::pair<const char*, const char*> cases[] = {
      {"split --every 2 --bookmarks doc.pdf -o out/", "at most one of"},
      {"split --ranges x doc.pdf -o out/", "--ranges needs pages"},
      {"split --every 0 doc.pdf -o out/", "--every must be between 1 and"},
      {"pdf-to-images --pages last doc.pdf -o out/", "--pages must be all, first or pages"},
      {"organise --order 6 doc.pdf -o out/", "Page 6 does not exist: the document has 5 pages"},
      {"organise --order 2:1 doc.pdf ins.pdf -o out/", "names no inserted file"},
      {"organise --delete 1-5 doc.pdf -o out/", "no pages are left"},
      {"organise --rotate 2:45 doc.pdf -o out/", "--rotate needs PAGE:DEGREES"},
  };
  for (const auto& [args, cause] : cases) {
    const CliRun r = sent(args);
    // A refusal has to show in three places: exit status 2, the error line, and the JSON report,
    // which is still written to standard output.
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(cause), std::string::npos) << args << ": " << r.err;
    const json report = json::parse(r.out);
    EXPECT_EQ(report["status"], 2) << args;
    EXPECT_NE(report.value("error", "").find(cause), std::string::npos) << args;
  }
}

}  // namespace
