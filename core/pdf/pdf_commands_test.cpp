// The worker's PDF commands and the CLI subcommands built on them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/pdf/pdf_test_fixtures.h"
#include "worker/command_table.h"
#include "worker/frame.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;
using nlohmann::json;

worker::CommandTable pdfTable() {
  worker::CommandTable table;
  worker::registerPdfCommands(table);
  return table;
}

// Runs a command's handler inside the test process, so a failure arrives as the exception itself
// rather than as an error frame. The name must be registered, since the lookup's result is
// dereferenced at once. With `progress` left null, the call carries no progress callback.
worker::CommandResult call(const std::string& name, json args, std::vector<worker::InputFile> files,
                           std::vector<json>* progress = nullptr) {
  const auto table = pdfTable();
  worker::CommandCall c;
  c.args = std::move(args);
  c.files = std::move(files);
  if (progress) c.progress = [progress](const json& p) { progress->push_back(p); };
  return (*table.find(name))(c);
}

worker::InputFile pdfFile(const std::string& name, Bytes bytes) {
  return {name, "application/pdf", std::move(bytes), {}};
}

TEST(PdfCommands, ToImagesSpoolsTheArchiveAndReportsProgress) {
  std::vector<json> progress;
  auto r =
      call("plugin:pdf|to_images", {{"scale", 1}}, {pdfFile("r.pdf", makeLetterPdf(2))}, &progress);
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].name, "r-images.zip");
  EXPECT_EQ(r.result["pageCount"], 2);
  // Asserted rather than expected, because the read and the removal below need a real path.
  ASSERT_FALSE(r.outputs[0].spoolPath.empty());
  EXPECT_EQ(zipEntryNames(readFile(r.outputs[0].spoolPath)).size(), 2u);
  std::filesystem::remove(r.outputs[0].spoolPath);
  // Searched for rather than compared by position: page counts and log lines arrive through the
  // same callback.
  EXPECT_NE(std::find(progress.begin(), progress.end(), json{{"page", 2}, {"total", 2}}),
            progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(),
                      json{{"level", "info"}, {"message", "[PDF Converter] Rendering page 1..."}}),
            progress.end());
}

TEST(PdfCommands, ResultsAndNames) {
  const Bytes three = makeLetterPdf(3);
  EXPECT_EQ(call("plugin:pdf|page_count", {}, {pdfFile("a.pdf", three)}).result["pageCount"], 3);
  EXPECT_EQ(call("plugin:pdf|check_protection", {}, {pdfFile("a.pdf", three)}).result["protected"],
            false);
  auto merged = call("plugin:pdf|merge", {}, {pdfFile("a.pdf", three), pdfFile("b.pdf", three)});
  EXPECT_EQ(merged.outputs.at(0).name, "merged.pdf");
  EXPECT_EQ(merged.result["pageCount"], 6);
  auto analysis = call("plugin:pdf|analyze", {}, {pdfFile("a.pdf", three)}).result;
  EXPECT_EQ(analysis["recommendation"], "keep-text");
  EXPECT_EQ(analysis["estimatedCompression"]["standard"], 35);
  EXPECT_EQ(analysis["estimatedCompression"]["keepText"].size(), 3u);
  auto compressed =
      call("plugin:pdf|compress", {{"mode", "auto"}, {"level", 33}}, {pdfFile("scan.pdf", three)});
  EXPECT_EQ(compressed.outputs.at(0).name, "scan-compressed.pdf");
  EXPECT_EQ(compressed.result["strategy"], "keep-text");
  EXPECT_EQ(compressed.result["smaller"], true);
  EXPECT_EQ(compressed.result["originalSize"], three.size());
  EXPECT_LT(compressed.outputs.at(0).bytes.size(), three.size());
  // Page images of a small text file are larger: the original comes back, unchanged.
  auto larger = call("plugin:pdf|compress", {{"mode", "standard"}, {"level", 10}},
                     {pdfFile("scan.pdf", three)});
  EXPECT_EQ(larger.result["smaller"], false);
  // compressedSize is the size of the rejected attempt, so it exceeds the original's even though
  // the output holds the original bytes under the original name.
  EXPECT_GT(larger.result["compressedSize"].get<std::size_t>(), three.size());
  EXPECT_EQ(larger.outputs.at(0).name, "scan.pdf");
  EXPECT_EQ(larger.outputs.at(0).bytes, three);
  const Bytes locked = encryptPdf(three, "pw", "owner", "aes-256");
  EXPECT_EQ(call("plugin:pdf|check_protection", {}, {pdfFile("s.pdf", locked)}).result["protected"],
            true);
  auto unlocked =
      call("plugin:pdf|unlock", {{"password", "pw"}}, {pdfFile("Statement March.pdf", locked)});
  // Unlocking turns the space in the name into an underscore; the organise command, tested below,
  // keeps it.
  EXPECT_EQ(unlocked.outputs.at(0).name, "Statement_March-unlocked.pdf");
  EXPECT_EQ(pdfinfoPages(unlocked.outputs.at(0).bytes), 3);
}

TEST(PdfCommands, ErrorsCarryTheUsersText) {
  const Bytes pdf = makeLetterPdf(1);
  struct Case {
    std::string name;
    json args;
    std::vector<worker::InputFile> files;
    std::string error;
  };
  // A password of three spaces is answered as if none were given, while "x" is answered as wrong
  // for a file locked with "u".
  const std::vector<Case> cases = {
      {"plugin:pdf|merge",
       {},
       {pdfFile("a.pdf", pdf)},
       "At least 2 PDF files are required to merge"},
      {"plugin:pdf|unlock",
       {{"password", "   "}},
       {pdfFile("a.pdf", pdf)},
       "Please enter the PDF password"},
      {"plugin:pdf|unlock",
       {{"password", "x"}},
       {pdfFile("a.pdf", encryptPdf(pdf, "u", "o", "rc4-128"))},
       "Incorrect password"},
      {"plugin:pdf|combine_images",
       {},
       {{"a.png", "image/png", std::vector<std::uint8_t>{1, 2, 3}, {}}},
       "Could not read a.png: the file is not an image in a format that can be read"},
      {"plugin:pdf|to_images", {}, {}, "No PDF file was given"},
  };
  for (const auto& c : cases) {
    try {
      call(c.name, c.args, c.files);
      // Reached only when the call returned without throwing. The failure is recorded and the
      // remaining cases still run.
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      // `c.error` is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), c.error) << c.name;
    }
  }
  // Two bytes of a header do not show whether a file is protected: the command throws instead of
  // answering false.
  EXPECT_THROW(call("plugin:pdf|check_protection", {}, {pdfFile("a.pdf", {'%', 'P'})}),
               std::runtime_error);
  // The exception type is the point here: invalid_argument marks a mistake in the arguments, as
  // opposed to trouble with the file.
  EXPECT_THROW(call("plugin:pdf|compress", {{"level", 0}}, {pdfFile("a.pdf", pdf)}),
               std::invalid_argument);
}

TEST(PdfCommands, PageChoicesThroughTheDeclaredArguments) {
  const Bytes five = makeLetterPdf(5), two = makeLetterPdf(2);
  // Thumbnails arrive as progress, one per chosen page in order, then the page count.
  std::vector<json> progress;
  // On five pages "4-" is open-ended and means 4 and 5; the 2 written after it stays last, so the
  // choice is not sorted.
  auto thumbs = call("plugin:pdf|thumbnails", {{"width", 64}, {"pages", "4-, 2"}},
                     {pdfFile("a.pdf", five)}, &progress);
  EXPECT_EQ(thumbs.result, (json{{"pageCount", 5}}));
  EXPECT_TRUE(thumbs.outputs.empty());
  ASSERT_EQ(progress.size(), 3u);
  std::vector<int> pages;
  for (const auto& p : progress) {
    pages.push_back(p["page"]);
    EXPECT_EQ(p["pageCount"], 5);
    // Width and height are the page's own size in points (Letter), not the 64 asked for the
    // thumbnail.
    EXPECT_EQ(p["width"], 612);
    EXPECT_EQ(p["height"], 792);
    EXPECT_EQ(p["rotation"], 0);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(p["image"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
  }
  EXPECT_EQ(pages, (std::vector<int>{4, 5, 2}));

  // Files count from 0 and pages from 1: page 3 of the first file, page 1 of the second turned by
  // 90, then page 1 of the first, which makes three pages.
  auto organised = call("plugin:pdf|organise", {{"plan", "0:3,1:1:90,0:1"}},
                        {pdfFile("Q1 Report.pdf", five), pdfFile("b.pdf", two)});
  EXPECT_EQ(organised.outputs.at(0).name, "Q1 Report-organised.pdf");
  EXPECT_EQ(organised.result["pageCount"], 3);
  auto extracted = call("plugin:pdf|organise", {{"plan", "0:2"}, {"naming", "extracted"}},
                        {pdfFile("r.pdf", five)});
  EXPECT_EQ(extracted.outputs.at(0).name, "r-extracted.pdf");
  EXPECT_EQ(pdfinfoPages(extracted.outputs.at(0).bytes), 1);

  // Each range becomes one PDF. Page 3 is in neither, and the open "4-" is written out as 4-5 in
  // the entry's name.
  auto split = call("plugin:pdf|split", {{"mode", "ranges"}, {"ranges", "1-2, 4-"}},
                    {pdfFile("s.pdf", five)});
  EXPECT_EQ(zipEntryNames(readFile(split.outputs.at(0).spoolPath)),
            (std::vector<std::string>{"s-pages-1-2.pdf", "s-pages-4-5.pdf"}));
  std::filesystem::remove(split.outputs.at(0).spoolPath);
  auto every =
      call("plugin:pdf|split", {{"mode", "every"}, {"every", 2}}, {pdfFile("s.pdf", five)});
  // Five pages taken two at a time give parts of 2, 2 and 1.
  EXPECT_EQ(zipEntryNames(readFile(every.outputs.at(0).spoolPath)).size(), 3u);
  std::filesystem::remove(every.outputs.at(0).spoolPath);

  auto merged =
      call("plugin:pdf|merge", {{"ranges", "5;"}}, {pdfFile("a.pdf", five), pdfFile("b.pdf", two)});
  // The semicolon separates the files' ranges: page 5 of the first, and an empty range for the
  // second, which means both of its pages, so 1 + 2 = 3.
  EXPECT_EQ(merged.result["pageCount"], 3);
  auto images =
      call("plugin:pdf|to_images", {{"scale", 1}, {"range", "3"}}, {pdfFile("r.pdf", five)});
  // A single chosen page comes back as a bare PNG rather than an archive, numbered by its place in
  // the document.
  EXPECT_EQ(images.outputs.at(0).name, "r-page-3.png");

  struct Refusal {
    std::string name;
    json args;
    std::string error;
  };
  // Each is run against the same five-page file. Page 9 is past its end, "2-4, 3" repeats a page
  // already inside the range, and a plan takes single pages only, so "0:2-3" is refused.
  const std::vector<Refusal> refusals = {
      {"plugin:pdf|thumbnails",
       {{"pages", "9"}},
       "Page 9 does not exist: the document has 5 pages"},
      {"plugin:pdf|thumbnails", {{"width", 8}}, "\"width\" must be between 32 and 512"},
      {"plugin:pdf|organise",
       {{"plan", "0:2-3"}},
       "\"0:2-3\" is not a page of the plan (file:page or file:page:turn)"},
      {"plugin:pdf|split", {{"mode", "ranges"}, {"ranges", "2-4, 3"}}, "Page 3 is chosen twice"},
      {"plugin:pdf|split", {{"mode", "ranges"}}, "The page range is empty"},
      {"plugin:pdf|to_images", {{"range", "4-2"}}, "\"4-2\" is reversed: write 2-4"},
  };
  for (const auto& r : refusals) {
    try {
      call(r.name, r.args, {pdfFile("a.pdf", five)});
      // This handler has to stand before the general one, which would also catch invalid_argument
      // and report it as the wrong kind of error.
      ADD_FAILURE() << r.name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), r.error) << r.name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << r.name << ": not a usage error: " << e.what();
    }
  }
  // Leaving out the plan altogether is a usage error as well.
  EXPECT_THROW(call("plugin:pdf|organise", {}, {pdfFile("a.pdf", five)}), std::invalid_argument);
}

// The real worker process, spoken to over a socketpair as the host does.
class WorkerProcess {
 public:
  // Connects the two processes by a socket pair and passes the child its end as a descriptor
  // number on the command line. The descriptor stays open across execl because it is not marked
  // close-on-exec.
  WorkerProcess() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl(TARNWICK_WORKER, TARNWICK_WORKER, "--fd", fd.c_str(), nullptr);
      // Reached only if execl failed. _exit leaves the child without running the exit handlers or
      // flushing the buffers it copied from the test process.
      _exit(127);
    }
    // While the parent held this copy open, a worker that died would not show up as end of input,
    // and a read on the other end would block.
    close(fds[1]);
    fd_ = fds[0];
  }
  // The socket is closed before the wait, since the worker can see the end of its input only then.
  // waitpid then collects the child so that no zombie is left.
  ~WorkerProcess() {
    close(fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // Sends one call; returns every frame up to and including the reply or error.
  std::vector<worker::Frame> call(std::uint64_t id, const std::string& command, json args,
                                  const std::vector<worker::InputFile>& files) {
    worker::Frame frame;
    frame.header = {{"type", "call"}, {"id", id}, {"command", command}, {"args", std::move(args)}};
    frame.header["files"] = json::array();
    for (const auto& f : files) {
      // Entry i of "files" describes part i of the frame, so both are appended in the same pass.
      frame.header["files"].push_back({{"name", f.name}, {"mediaType", f.mediaType}});
      frame.parts.emplace_back(f.bytes.begin(), f.bytes.end());
    }
    worker::writeFrame(fd_, std::move(frame));
    std::vector<worker::Frame> got;
    // The first frame that is not progress ends the call. The loop also ends when readFrame yields
    // nothing, and then the list has no reply at its end.
    while (auto f = worker::readFrame(fd_)) {
      // Copied out first, because the frame is moved into the list before the type is tested.
      const std::string type = f->header.value("type", "");
      got.push_back(std::move(*f));
      if (type != "progress") break;
    }
    return got;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// One process answers calls 1 to 10 in turn, so each call also shows that the replies and errors
// before it left the worker usable.
TEST(PdfWorker, CommandsAnswerThroughTheWorkerProcess) {
  WorkerProcess worker;
  auto frames =
      worker.call(1, "plugin:pdf|to_images", {{"scale", 1}}, {pdfFile("r.pdf", makeLetterPdf(3))});
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.front().header["type"], "progress");
  // This refers into `frames`, which the next call replaces; the path is therefore copied out of
  // it, and `reply` is not used after that.
  const auto& reply = frames.back().header;
  ASSERT_EQ(reply["type"], "reply");
  EXPECT_EQ(reply["outputs"][0]["name"], "r-images.zip");
  const std::filesystem::path spooled = reply["outputs"][0]["path"].get<std::string>();
  EXPECT_EQ(zipEntryNames(readFile(spooled)).size(), 3u);
  std::filesystem::remove(spooled);

  frames = worker.call(2, "plugin:pdf|page_count", {}, {pdfFile("junk.pdf", {'n', 'o', 'p', 'e'})});
  ASSERT_EQ(frames.back().header["type"], "error");
  // The error carries the id of the call it answers.
  EXPECT_EQ(frames.back().header["id"], 2);
  EXPECT_FALSE(frames.back().header["message"].get<std::string>().empty());

  // The worker carries on after a failed call.
  // The split archive is spooled too, not sent in the reply.
  frames = worker.call(3, "plugin:pdf|split", {}, {pdfFile("s.pdf", makeLetterPdf(2))});
  ASSERT_EQ(frames.back().header["type"], "reply");
  EXPECT_TRUE(frames.back().parts.empty());
  const std::filesystem::path split = frames.back().header["outputs"][0]["path"].get<std::string>();
  EXPECT_EQ(zipEntryNames(readFile(split)).size(), 2u);
  std::filesystem::remove(split);

  // Thumbnails stream as progress frames before the reply; a bad range is a usage error and
  // a locked file asks for its password, as the CLI's exit statuses need.
  frames = worker.call(4, "plugin:pdf|thumbnails", {{"width", 40}},
                       {pdfFile("t.pdf", makeLetterPdf(3))});
  // Three pages give three progress frames and then the reply, so index 2 is the frame of page 3.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2].header["payload"]["page"], 3);
  EXPECT_EQ(frames.back().header["type"], "reply");
  frames = worker.call(5, "plugin:pdf|thumbnails", {{"pages", "7"}},
                       {pdfFile("t.pdf", makeLetterPdf(3))});
  EXPECT_EQ(frames.back().header["kind"], "usage");
  EXPECT_EQ(frames.back().header["message"], "Page 7 does not exist: the document has 3 pages");
  const Bytes locked = encryptPdf(makeLetterPdf(2), "u", "o", "aes-128");
  // The same locked file is sent twice: without a password the error kind is "password", and with
  // the user password "u" the next call succeeds.
  frames = worker.call(6, "plugin:pdf|organise", {{"plan", "0:1"}}, {pdfFile("l.pdf", locked)});
  EXPECT_EQ(frames.back().header["kind"], "password");
  frames = worker.call(7, "plugin:pdf|organise", {{"plan", "0:2,0:1"}, {"password", "u"}},
                       {pdfFile("l.pdf", locked)});
  EXPECT_EQ(frames.back().header["type"], "reply");
  // A merge's failure names its file by index beside the sentence, which keeps "PDF n" for
  // the command line; a failure about no one file carries none.
  frames = worker.call(8, "plugin:pdf|merge", {},
                       {pdfFile("a.pdf", makeLetterPdf(1)), pdfFile("l.pdf", locked)});
  EXPECT_EQ(frames.back().header["kind"], "password");
  EXPECT_EQ(frames.back().header["message"],
            "PDF 2 is protected by a password; remove the password first");
  // The sentence counts files from one and this index from zero, so "PDF 2" is file 1.
  EXPECT_EQ(frames.back().header["file"], 1);
  // Page 1 exists in the first file, but the second has only 2 pages, so its range "5" fails and
  // the error points to file 1.
  frames = worker.call(9, "plugin:pdf|merge", {{"ranges", "1;5"}},
                       {pdfFile("a.pdf", makeLetterPdf(1)), pdfFile("b.pdf", makeLetterPdf(2))});
  EXPECT_EQ(frames.back().header["kind"], "usage");
  EXPECT_EQ(frames.back().header["file"], 1);
  // Three ranges for two files is a mistake in the list as a whole, so there is no file to name.
  frames = worker.call(10, "plugin:pdf|merge", {{"ranges", "1;1;1"}},
                       {pdfFile("a.pdf", makeLetterPdf(1)), pdfFile("b.pdf", makeLetterPdf(2))});
  EXPECT_EQ(frames.back().header["kind"], "usage");
  EXPECT_FALSE(frames.back().header.contains("file"));
}

// The text is run by a shell, so callers pass each path through shellQuote; the temporary names
// may hold spaces.
std::string cli(const std::string& args) { return std::string(TARNWICK_CLI) + " " + args; }

TEST(PdfCli, ContractPathsErrorsAndPasswordFromStdin) {
  const auto in = writeTempFile(makeLetterPdf(2), "doc.pdf");
  // The test does not create this directory. The trailing slash added in each -o marks it as a
  // directory, in which the CLI picks the file name.
  const auto dir = in.parent_path() / "out";
  auto info = runTool(cli("pdf-info " + shellQuote(in.string())));
  EXPECT_EQ(info.status, 0);
  // Compared byte for byte: compact JSON with its keys in alphabetical order and one newline.
  EXPECT_EQ(info.output, "{\"encrypted\":false,\"pageCount\":2}\n");

  auto split =
      runTool(cli("split " + shellQuote(in.string()) + " -o " + shellQuote(dir.string() + "/")));
  EXPECT_EQ(split.status, 0);
  // On success the command prints the path of the file it wrote, which tells a script the name
  // that was chosen.
  EXPECT_EQ(split.output, (dir / "doc-split.zip").string() + "\n");

  // The password begins with a space on purpose. Reading it from standard input may drop the line
  // end but not that space.
  const auto locked =
      writeTempFile(encryptPdf(makeLetterPdf(2), " pw", "own", "aes-128"), "Locked File.pdf");
  EXPECT_EQ(runTool(cli("check-protection " + shellQuote(locked.string()))).output, "true\n");
  auto unlocked =
      runTool("printf ' pw\\n' | " + cli("unlock --password-stdin " + shellQuote(locked.string()) +
                                         " -o " + shellQuote(dir.string() + "/")));
  EXPECT_EQ(unlocked.status, 0) << unlocked.output;
  EXPECT_EQ(unlocked.output, (dir / "Locked_File-unlocked.pdf").string() + "\n");
  EXPECT_EQ(pdfinfoPages(readFile(dir / "Locked_File-unlocked.pdf")), 2);

  // The same password without its leading space must fail, which shows that the CLI did not trim
  // the one above.
  auto wrong =
      runTool("printf 'pw\\n' | " + cli("unlock --password-stdin " + shellQuote(locked.string()) +
                                        " -o " + shellQuote(dir.string() + "/")));
  EXPECT_EQ(wrong.status, 3);
  EXPECT_EQ(wrong.output, "error: Incorrect password\n");

  const auto junk = writeTempFile({'n', 'o', 't'}, "fake.pdf");
  auto bad = runTool(
      cli("pdf-to-images " + shellQuote(junk.string()) + " -o " + shellQuote(dir.string() + "/")));
  // A file that is not a PDF exits with 1, apart from the 3 given for a wrong password.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output.rfind("error: ", 0), 0u) << bad.output;
}

TEST(PdfCli, CompressWritesNothingWhenNotSmaller) {
  const auto in = writeTempFile(makeLetterPdf(2), "small.pdf");
  const auto dir = in.parent_path() / "not-smaller";
  auto r = runTool(cli("compress-pdf --mode standard --level 10 " + shellQuote(in.string()) +
                       " -o " + shellQuote(dir.string() + "/")));
  // Status 4 tells a script that compression ran but did not pay off.
  EXPECT_EQ(r.status, 4) << r.output;
  EXPECT_NE(r.output.find("nothing written"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "small-compressed.pdf"));
  // The command itself returns the original under its own name in this case; the CLI must not
  // write that copy either.
  EXPECT_FALSE(std::filesystem::exists(dir / "small.pdf"));

  // The same file does shrink with its text kept, so this run exits with 0 and writes the output,
  // still with 2 pages.
  auto kept = runTool(cli("compress-pdf --mode keep-text " + shellQuote(in.string()) + " -o " +
                          shellQuote(dir.string() + "/")));
  EXPECT_EQ(kept.status, 0) << kept.output;
  EXPECT_EQ(pdfinfoPages(readFile(dir / "small-compressed.pdf")), 2);
}

}  // namespace
}  // namespace tarnwick::pdf
