// The real tarnwick-worker over a socketpair: answers, errors, hostile input, a kill mid-call.
#include <algorithm>
#include <csignal>
#include <iterator>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "worker/command_declarations.h"
#include "worker/frame.h"
#include "worker/structure_commands.h"

namespace tarnwick::worker {
namespace {

using nlohmann::json;

// Owns one worker child and the test's end of its socket. The destructor closes the socket, then
// kills and reaps the child, so a failed ASSERT that leaves a test early leaves no process behind.
// kill() and waitExit() reap sooner and clear pid_, so the child is not signalled or waited for
// twice.
class WorkerProcess {
 public:
  explicit WorkerProcess(const char* binary = TARNWICK_WORKER_BINARY) {
    int fds[2];
    // Close-on-exec on both ends keeps this worker, and those started later, from inheriting the
    // test's end. A stray copy would hide the close from the worker.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error("socketpair");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // dup clears the flag on the copy only, so the original fds[1] still closes at exec and the
      // worker holds one end under the number it is told.
      int child = ::dup(fds[1]);  // without close-on-exec
      std::string fd = std::to_string(child);
      ::execl(binary, binary, "--fd", fd.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's copy of the child's end closed, a worker that dies ends the stream, and
    // answer() returns instead of waiting forever.
    fd_ = fds[0];
  }
  ~WorkerProcess() {
    ::close(fd_);
    // A pid of -1 must not reach kill(), which would then signal every process the user may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Sends the frame unchanged, for headers that send() cannot build.
  void sendFrame(Frame f) { writeFrame(fd_, std::move(f)); }
  // Builds a well-formed call. Entry i of "files" describes part i, so both are filled in the same
  // loop; with no files the header still carries an empty array.
  void send(std::uint64_t id, const std::string& command, json args,
            std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {}) {
    Frame f;
    f.header = {{"type", "call"}, {"id", id}, {"command", command}, {"args", std::move(args)}};
    f.header["files"] = json::array();
    for (auto& [name, bytes] : files) {
      f.header["files"].push_back({{"name", name}, {"mediaType", ""}});
      f.parts.push_back(std::move(bytes));
    }
    writeFrame(fd_, std::move(f));
  }
  // The next reply or error frame, skipping progress frames.
  std::optional<Frame> answer() {
    for (;;) {
      std::optional<Frame> f = readFrame(fd_);
      // An empty optional is passed on to the caller. A frame without a type also counts as an
      // answer, since the default is not "progress".
      if (!f || f->header.value("type", "") != "progress") return f;
    }
  }
  // Returns the raw wait status, not an exit code.
  int kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Blocks until the worker ends by itself. Death by a signal gives -1, so it cannot be taken for
  // an exit code.
  int waitExit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int fd() const { return fd_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// One worker takes all the calls in turn, so each answer also shows that the error before it left
// the worker serving. Id 1 succeeds, ids 2 to 9 are the bad cases, 10 is the malformed call and 11
// must succeed again.
TEST(WorkerProcess, AnswersAndSurvivesBadInput) {
  WorkerProcess worker;
  const auto png = testing::makeImage("-size 40x30 xc:orange", "png");
  const std::string text = "hello, I am text";
  const auto jpeg = testing::makeImage("-size 300x200 plasma:", "jpeg");

  worker.send(1, "plugin:imaging|probe", json::object(), {{"a.png", png}});
  auto reply = worker.answer();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header["type"], "reply");
  EXPECT_EQ(reply->header["id"], 1);
  EXPECT_EQ(reply->header["result"], (json{{"width", 40}, {"height", 30}, {"frames", 1}}));

  struct Bad {
    const char* command;
    json args;
    std::vector<std::uint8_t> bytes;
    const char* cause;
    const char* kind = "input";  // the frame's "kind": refused arguments are "usage"
  };
  // The first five rows keep the default kind "input"; the last three name an unknown command or
  // refused arguments and expect "usage". The truncated row sends the first third of a real JPEG,
  // so its start is still recognisable.
  const Bad cases[] = {
      {"plugin:imaging|convert", {{"format", "png"}}, {}, "empty"},
      {"plugin:imaging|convert", {{"format", "png"}}, {text.begin(), text.end()}, "not an image"},
      {"plugin:imaging|convert",
       {{"format", "png"}},
       {jpeg.begin(), jpeg.begin() + jpeg.size() / 3},
       "truncated"},
      {"plugin:imaging|convert", {{"format", "cr2"}}, png, "Camera RAW formats"},
      {"plugin:imaging|convert", {{"format", "nope"}}, png, "Unsupported output format"},
      {"plugin:imaging|nothing", json::object(), png, "plugin:imaging|nothing not found", "usage"},
      {"plugin:raster|rotate", {{"rotation", 45}}, png, "0, 90, 180 or 270", "usage"},
      {"plugin:raster|watermark", {{"fontSize", "big"}}, png, "\"fontSize\" must be", "usage"},
  };
  std::uint64_t id = 2;
  for (const auto& c : cases) {
    worker.send(id, c.command, c.args, {{"bad.jpg", c.bytes}});
    auto answer = worker.answer();
    ASSERT_TRUE(answer) << c.cause;
    EXPECT_EQ(answer->header["type"], "error") << c.cause;
    EXPECT_EQ(answer->header["id"], id) << c.cause;
    // A cause is only a fragment of the message, so the wording around it may change.
    EXPECT_NE(answer->header.value("message", "").find(c.cause), std::string::npos)
        << answer->header.dump();
    EXPECT_EQ(answer->header.value("kind", ""), c.kind) << c.cause;
    ++id;
  }

  // A call whose file entry has a name of the wrong type: one plain sentence, not the JSON
  // library's words.
  Frame odd;
  odd.header = {{"type", "call"},
                {"id", id},
                {"command", "plugin:imaging|probe"},
                {"args", json::object()},
                {"files", json::array({{{"name", 5}}})}};
  // The part is present and valid, which leaves the numeric name as the only fault in the call.
  odd.parts.push_back(png);
  worker.sendFrame(std::move(odd));
  auto malformed = worker.answer();
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->header.value("message", ""), "The processing call was malformed");
  EXPECT_EQ(malformed->header.value("kind", ""), "usage");
  ++id;

  worker.send(id, "plugin:raster|rotate", {{"rotation", 90}}, {{"a.png", png}});
  reply = worker.answer();
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->header["type"], "reply");
  // The suffix is the angle and a degree sign in UTF-8 (C2 B0), placed before the extension.
  EXPECT_EQ(reply->header["outputs"][0]["name"], "a-90\xC2\xB0.png");
  EXPECT_EQ(reply->header["outputs"][0]["mediaType"], "image/png");
  ASSERT_EQ(reply->parts.size(), 1u);
  // A quarter turn swaps the sides: 40x30 becomes 30x40.
  EXPECT_EQ(testing::identify(reply->parts[0]), "PNG 30 40");
}

// The probe of the confinement itself runs in the host's test worker, which locks itself down
// the same way; here the real worker shows it is confined once it serves.
// The worker cannot gain privileges and runs under its seccomp filter.
void expectConfined(pid_t pid) {
  // If the process is gone the file does not open, both strings stay empty and both checks fail.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line, noNewPrivs, seccomp;
  while (std::getline(status, line)) {
    if (line.starts_with("NoNewPrivs:")) noNewPrivs = line;
    if (line.starts_with("Seccomp:")) seccomp = line;
  }
  EXPECT_EQ(noNewPrivs, "NoNewPrivs:\t1");
  // Mode 2 is a seccomp filter; 0 would mean none and 1 the strict mode.
  EXPECT_EQ(seccomp, "Seccomp:\t2");
}

TEST(WorkerProcess, ServesConfined) {
  WorkerProcess worker;
  const auto png = testing::makeImage("-size 8x8 xc:red", "png");
  worker.send(1, "plugin:imaging|probe", json::object(), {{"a.png", png}});
  // The answer has to come first: a process read straight after the fork might not have confined
  // itself yet.
  ASSERT_TRUE(worker.answer());
  expectConfined(worker.pid());
}

// The libraries of the on-demand list that the process has mapped.
std::vector<std::string> onDemandLibrariesMapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const std::string text(std::istreambuf_iterator<char>(maps), {});
  std::vector<std::string> found;
  std::string list = TARNWICK_ON_DEMAND_SONAMES;
  for (std::size_t start = 0; start < list.size();) {
    // For "a.so,b.so" the first pass takes 0 to 4. The second starts at 5, finds no comma and is
    // cut to the size, 9; start then becomes 10 and the loop ends.
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string soname = list.substr(start, end - start);
    // The slash ties the match to the start of a file name. The end is open, so a longer version
    // suffix still matches.
    if (text.find("/" + soname) != std::string::npos) found.push_back(soname);
    start = end + 1;
  }
  return found;
}

// The three calls share one process, so the library checks between them show which call brought
// the renderer in.
TEST(WorkerProcess, LoadsTheRendererOnlyForTheCallThatDrawsAPage) {
  WorkerProcess worker;
  const auto png = testing::makeImage("-size 8x8 xc:red", "png");
  worker.send(1, "plugin:pdf|combine_images", json::object(), {{"a.png", png}});
  auto pdf = worker.answer();
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->header["type"], "reply") << pdf->header.dump();
  EXPECT_EQ(onDemandLibrariesMapped(worker.pid()), std::vector<std::string>{});

  // The PDF comes back spooled: the path its output names.
  const auto& made = pdf->header.at("outputs").at(0);
  std::vector<std::uint8_t> pdfBytes;
  if (made.contains("path")) {
    std::ifstream in(made["path"].get<std::string>(), std::ios::binary);
    pdfBytes.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(made["path"].get<std::string>());
  } else {
    pdfBytes = pdf->parts.at(0);
  }
  worker.send(2, "plugin:pdf|page_count", json::object(), {{"a.pdf", pdfBytes}});
  auto count = worker.answer();
  ASSERT_TRUE(count);
  EXPECT_EQ(count->header["result"]["pageCount"], 1) << count->header.dump();
  // The count comes from the page tree, without the renderer.
  EXPECT_EQ(onDemandLibrariesMapped(worker.pid()), std::vector<std::string>{});
  worker.send(3, "plugin:pdf|to_images", {{"format", "png"}, {"scale", 1}, {"pages", "first"}},
              {{"a.pdf", pdfBytes}});
  auto drawn = worker.answer();
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->header["type"], "reply") << drawn->header.dump();
  if (drawn->header["outputs"][0].contains("path"))
    std::filesystem::remove(drawn->header["outputs"][0]["path"].get<std::string>());
  const auto mapped = onDemandLibrariesMapped(worker.pid());
  // Matching by prefix keeps the check independent of the version in the soname.
  EXPECT_TRUE(std::any_of(mapped.begin(), mapped.end(), [](const std::string& s) {
    return s.starts_with("libpoppler-glib");
  })) << ::testing::PrintToString(mapped);
}

TEST(WorkerProcess, KilledMidCallFailsTheCallAndAFreshWorkerSucceeds) {
  const auto big = testing::makeImage("-size 3000x3000 gradient:red-blue", "png");
  {
    WorkerProcess worker;
    // The large AVIF encoding has to be still running when the kill comes. A reply already sent
    // would stay readable in the socket and fail the test.
    worker.send(1, "plugin:imaging|convert", {{"format", "avif"}}, {{"big.png", big}});
    ::usleep(200 * 1000);
    worker.kill();
    std::optional<Frame> answer;
    // The broken stream may show as an empty answer or as a FrameError; both count as a failed
    // call.
    try {
      answer = worker.answer();
    } catch (const FrameError&) {
    }
    EXPECT_FALSE(answer && answer->header.value("type", "") == "reply");
  }
  WorkerProcess fresh;
  // The same image goes to the new worker, which shows that the input was not what failed.
  fresh.send(1, "plugin:imaging|probe", json::object(), {{"big.png", big}});
  auto reply = fresh.answer();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header["result"], (json{{"width", 3000}, {"height", 3000}, {"frames", 1}}));
}

TEST(WorkerProcess, MalformedFrameEndsTheWorkerCleanly) {
  WorkerProcess worker;
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0x7f, '{'};
  // Written straight to the socket, since writeFrame would produce a valid frame.
  ASSERT_EQ(::write(worker.fd(), garbage, sizeof garbage), ssize_t(sizeof garbage));
  // The test's end is still open here, so the worker leaves because of the bytes and not because
  // its peer went away.
  EXPECT_EQ(worker.waitExit(), 2);

  WorkerProcess other;
  Frame f;
  // The frame itself is sound and only its fields have wrong types, so an error answer is expected
  // rather than an exit.
  f.header = {{"type", "call"}, {"id", "not a number"}, {"command", 7}};
  writeFrame(other.fd(), std::move(f));
  auto answer = other.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header["type"], "error");

  // A file said to come as a descriptor the frame does not carry: the protocol is broken.
  WorkerProcess missing;
  Frame noDescriptor;
  noDescriptor.header = {{"type", "call"},
                         {"id", 1},
                         {"command", "plugin:imaging|probe"},
                         {"files", json::array({{{"name", "a.png"}, {"descriptor", 0}}})}};
  writeFrame(missing.fd(), std::move(noDescriptor));
  EXPECT_EQ(missing.waitExit(), 2);

  // A descriptor that is no plain file fails the call, and the worker goes on.
  WorkerProcess piped;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Held open to the end of the test, so a worker that tried to read the pipe would block instead
  // of seeing an empty file.
  FileDescriptor writeEnd(pipeFds[1]);
  Frame withPipe;
  withPipe.header = {{"type", "call"},
                     {"id", 2},
                     {"command", "plugin:imaging|probe"},
                     {"files", json::array({{{"name", "a.png"}, {"descriptor", 0}}})}};
  withPipe.descriptors.emplace_back(pipeFds[0]);
  writeFrame(piped.fd(), std::move(withPipe));
  auto refused = piped.answer();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->header["type"], "error");
  EXPECT_EQ(refused->header["message"], "cannot read a.png: not a plain file");
}

// The command line's worker for structure commands: the same confinement, every structure
// command served, nothing else, and none of the image and drawing libraries mapped.
TEST(StructureWorker, ServesTheStructureCommandsConfinedWithoutTheImageLibraries) {
  // Made by the full worker, which is gone before the structure worker starts.
  std::vector<std::uint8_t> pdf;
  {
    WorkerProcess full;
    full.send(1, "plugin:pdf|combine_images", json::object(),
              {{"a.png", testing::makeImage("-size 8x8 xc:red", "png")}});
    auto made = full.answer();
    ASSERT_TRUE(made);
    ASSERT_EQ(made->header["type"], "reply") << made->header.dump();
    // Spooled: the worker names the file it wrote.
    std::ifstream spooled(made->header["outputs"][0].value("path", ""), std::ios::binary);
    pdf.assign(std::istreambuf_iterator<char>(spooled), {});
    // Without a "path" the stream opens nothing and the PDF stays empty, which is caught here.
    ASSERT_FALSE(pdf.empty()) << made->header.dump();
  }
  WorkerProcess worker(TARNWICK_STRUCTURE_WORKER_BINARY);
  worker.send(1, "plugin:pdf|page_count", json::object(), {{"a.pdf", pdf}});
  auto count = worker.answer();
  ASSERT_TRUE(count);
  ASSERT_EQ(count->header["type"], "reply") << count->header.dump();
  EXPECT_EQ(count->header["result"], (json{{"pageCount", 1}, {"protected", false}}));
  worker.send(2, "plugin:pdf|merge", json::object(), {{"a.pdf", pdf}, {"b.pdf", pdf}});
  auto merged = worker.answer();
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->header["type"], "reply") << merged->header.dump();
  // The same one-page file is given twice, so 1 + 1 pages.
  EXPECT_EQ(merged->header["result"]["pageCount"], 2);

  // Every declared command the command line sends here is served; the others are not.
  std::uint64_t id = 3;
  for (const std::string& name : declaredCommandNames()) {
    // Sent without files or arguments, so a served command may well answer with an error. Only "
    // not found" marks it as unserved, and no served command may use those words in its answer
    // here.
    worker.send(id, name, json::object());
    auto answer = worker.answer();
    ASSERT_TRUE(answer) << name;
    const bool notFound =
        answer->header.value("message", "").find(" not found") != std::string::npos;
    EXPECT_EQ(notFound, !isStructureCommand(name)) << name << ": " << answer->header.dump();
    ++id;
  }

  expectConfined(worker.pid());
  // Read after every command was tried, so a library loaded by one of those calls would show up
  // too.
  std::ifstream maps("/proc/" + std::to_string(worker.pid()) + "/maps");
  const std::string mapped(std::istreambuf_iterator<char>(maps), {});
  // (qpdf itself needs libjpeg for its DCT streams.)
  for (const char* library : {"/libMagickCore", "/libMagick++", "/libcairo.so", "/libpng16.so",
                              "/libtiff.so", "/libwebp.so"}) {
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace tarnwick::worker
