// The processing service against a real child process (tarnwick-test-worker).
#include "host/processing/processing_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <fstream>
#include <thread>

#include "host/ipc/router.h"
#include "host/services/event_hub.h"
#include "worker/sealed_memory_file.h"

namespace tarnwick::host {
namespace {

// Exercises ProcessingService against a real child worker: replies and kept outputs, saving,
// failures, confinement, time limits and the second worker for quick calls. Each fixture test
// starts with a fresh temporary folder in the role of Downloads, an event hub that records
// deliveries, and a service with a 1.5 s silence limit. Most tests call forward directly and
// follow the output ids from its reply into read, save and release; one goes through the command
// router instead. Tests that need other limits replace the service before their first call. The
// last two tests use OutputStore without a worker.
class ProcessingTest : public ::testing::Test {
 protected:
  // The service reaches this through a lambda that captures the fixture, so the value is read
  // whenever the folder is asked for, not copied at construction.
  std::filesystem::path downloads;
  // Passed to the service by reference, so it must outlive every service a test creates; being
  // declared before the pointer ensures that.
  DownloadNames names;
  EventHub events;
  // Channel id and payload of each delivered event, in order of arrival. Nothing locks it, so
  // tests that call from other threads give those threads an event hub of their own.
  std::vector<std::pair<std::int64_t, nlohmann::json>> delivered;
  std::unique_ptr<ProcessingService> service;
  std::unique_ptr<HostContext> ctx;

  // SIGPIPE is ignored because writing to a worker that has died would otherwise end the whole
  // test process instead of returning an error.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    // mkdtemp overwrites the X characters in place, so the pattern has to be a mutable string
    // rather than a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "proc-XXXXXX").string();
    downloads = ::mkdtemp(pattern.data());
    events.setDeliver(
        [&](std::int64_t id, const nlohmann::json& p) { delivered.emplace_back(id, p); });
    // The context's callback runs each function at once on the calling thread, so no event loop is
    // needed for progress to arrive.
    ctx = std::make_unique<HostContext>(events, [](const std::function<void()>& fn) { fn(); });
    // The deadline is left out and so takes its default from callDeadline(); only the silence
    // limit is shortened here.
    service = std::make_unique<ProcessingService>(
        ProcessingSettings{TARNWICK_TEST_WORKER, std::chrono::milliseconds(1500),
                           [this] { return downloads; }},
        names);
  }
  // The service goes first, so nothing of it is still using the folder when the folder is removed.
  void TearDown() override {
    service.reset();
    std::filesystem::remove_all(downloads);
  }

  IpcRequest request(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    IpcRequest req;
    req.command = command;
    req.args = std::move(args);
    return req;
  }
};

TEST_F(ProcessingTest, ForwardsFilesProgressAndKeepsOutputs) {
  // Three steps on channel 9 should give three deliveries, all with id 9 and with step values 1, 2
  // and 3.
  auto req = request("plugin:test|echo", {{"steps", 3}, {"onProgress", {{"__channel", 9}}}});
  // The name holds a two-byte UTF-8 letter, to show that it survives the trip to the worker and
  // back and into a file name. The files hold 4 and 2 bytes, hence the total of 6.
  req.files.push_back({"caf\xc3\xa9.png", "image/png", {1, 2, 3, 4}});
  req.files.push_back({"b.txt", "text/plain", {'h', 'i'}});
  auto reply = service->forward(req, *ctx);
  EXPECT_EQ(reply["result"]["files"], 2);
  EXPECT_EQ(reply["result"]["bytes"], 6);
  EXPECT_EQ(reply["result"]["args"]["steps"], 3);
  ASSERT_EQ(delivered.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(delivered[i].first, 9);
    EXPECT_EQ(delivered[i].second["step"], i + 1);
  }
  ASSERT_EQ(reply["outputs"].size(), 2u);
  const auto& out = reply["outputs"][0];
  EXPECT_EQ(out["name"], "echo-caf\xc3\xa9.png");
  EXPECT_EQ(out["mediaType"], "image/png");
  EXPECT_EQ(out["size"], 4);
  EXPECT_EQ(service->read({{"id", out["id"]}}), (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // Saved under the unique-name rule, twice; then released.
  EXPECT_EQ(service->save({{"id", out["id"]}})["name"], "echo-caf\xc3\xa9.png");
  // The first save left its file in place, so the same name is now taken and the number goes in
  // before the extension.
  EXPECT_EQ(service->save({{"id", out["id"]}})["name"], "echo-caf\xc3\xa9 (1).png");
  // Only the last component of a requested name counts, so "../x/" cannot move the file out of the
  // download folder.
  EXPECT_EQ(service->save({{"id", out["id"]}, {"name", "../x/renamed.png"}})["name"],
            "renamed.png");
  std::ifstream saved(downloads / "echo-caf\xc3\xa9.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), std::string("\1\2\3\4"));
  // An id the store does not know is passed over, and the known one beside it is still released.
  service->release({{"ids", {out["id"], "unknown"}}});
  EXPECT_THROW(service->read({{"id", out["id"]}}), IpcError);
  // The call kept two outputs and one was released, so the one made from b.txt remains.
  EXPECT_EQ(service->outputs().count(), 1u);
}

// A call asked to save writes its outputs into Downloads under their own names and keeps
// nothing; a save asked to release lets its output go once written.
TEST_F(ProcessingTest, SavingInTheCallItselfKeepsNothing) {
  // Occupies the name the first output would get, which forces the numbered form. The temporary
  // stream closes at the end of the statement, so the file is complete before the call.
  std::ofstream(downloads / "echo-a.png") << "taken";
  auto req = request("plugin:test|echo", {{"steps", 0}, {"save", true}});
  req.files.push_back({"a.png", "image/png", {1, 2}});
  req.files.push_back({"b.png", "image/png", {3}});
  const auto reply = service->forward(req, *ctx);
  // The worker never sees the host's own argument.
  EXPECT_FALSE(reply["result"]["args"].contains("save"));
  ASSERT_EQ(reply["outputs"].size(), 2u);
  // Comparing the whole object also proves that no id is present, since an extra key would make
  // the two unequal.
  EXPECT_EQ(
      reply["outputs"][0],
      (nlohmann::json{
          {"name", "echo-a (1).png"}, {"mediaType", "image/png"}, {"size", 2}, {"saved", true}}));
  EXPECT_EQ(reply["outputs"][1]["name"], "echo-b.png");
  std::ifstream saved(downloads / "echo-a (1).png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), std::string("\1\2"));
  EXPECT_EQ(service->outputs().count(), 0u);
  // "save" must be a boolean: a string is refused with an error, not read as true.
  EXPECT_THROW(service->forward(request("plugin:test|echo", {{"save", "yes"}}), *ctx), IpcError);

  auto kept = request("plugin:test|echo", {{"steps", 0}});
  kept.files.push_back({"c.png", "image/png", {4}});
  const auto id = service->forward(kept, *ctx)["outputs"][0]["id"];
  // The file is written before the output is let go, so the name still comes back although the
  // store is empty afterwards.
  EXPECT_EQ(service->save({{"id", id}, {"release", true}})["name"], "echo-c.png");
  EXPECT_EQ(service->outputs().count(), 0u);
}

TEST_F(ProcessingTest, LargeFilesTravelBesideSmallOnesInTheirOrder) {
  // Just above the size from which a body travels as a sealed memory file, while its neighbours of
  // 3 and 1 bytes stay below it. One request therefore mixes both ways of sending.
  std::vector<std::uint8_t> large(worker::kSealedFileMinimumBytes + 12345);
  // The value wraps at 256, giving 1, 14, 27 and so on, so shifted or missing bytes change the
  // checksum.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 13 + 1);
  auto req = request("plugin:test|echo", {{"steps", 0}});
  req.files.push_back({"a.png", "image/png", {9, 8, 7}});
  req.files.push_back({"big.png", "image/png", large});
  req.files.push_back({"c.png", "image/png", {6}});
  // The sum depends on order: bytes 1, 2 give 1 * 31 + 2 = 33, while 2, 1 give 63. It matches the
  // worker's only if the files arrive in the order they were added.
  std::uint64_t sum = 0;
  for (const auto& file : req.files)
    for (auto b : file.bytes) sum = (sum * 31 + b) % 1000000007ull;
  auto reply = service->forward(req, *ctx);
  EXPECT_EQ(reply["result"]["bytes"], large.size() + 4);
  EXPECT_EQ(reply["result"]["checksum"], sum);
  ASSERT_EQ(reply["outputs"].size(), 3u);
  EXPECT_EQ(reply["outputs"][1]["name"], "echo-big.png");
  EXPECT_EQ(reply["outputs"][1]["size"], large.size());
  EXPECT_EQ(reply["outputs"][2]["size"], 1);
}

TEST_F(ProcessingTest, WorkerErrorTextReachesThePageUnchanged) {
  try {
    service->forward(request("plugin:test|fail", {{"message", "Failed to read image: bad header"}}),
                     *ctx);
    // Without this the test would pass when forward returns normally, because the checks sit in
    // the catch block.
    FAIL();
  } catch (const KindedFailure& e) {
    EXPECT_STREQ(e.what(), "Failed to read image: bad header");
    EXPECT_EQ(e.kind(), "input");
  }
  // The same worker serves the next call.
  const int pid = service->workerPid();
  EXPECT_GT(pid, 0);
  service->forward(request("plugin:test|echo", {{"steps", 0}}), *ctx);
  EXPECT_EQ(service->workerPid(), pid);
}

TEST_F(ProcessingTest, CrashAndHangAreReportedAndAFreshWorkerFollows) {
  struct Case {
    const char* command;
    const char* text;
    const char* kind;  // what the page decides a retry by
  } cases[] = {
      {"plugin:test|crash", "The processing worker stopped unexpectedly", "internal"},
      {"plugin:test|hang", "The processing worker did not respond for 2 seconds and was stopped",
       "internal"},
      {"plugin:test|nosuch", "plugin:test|nosuch not found", "usage"},
  };
  for (const auto& c : cases) {
    // Makes sure a worker is running, so that the pid taken next is a real one and not -1.
    service->prepare();
    const int before = service->workerPid();
    try {
      service->forward(request(c.command), *ctx);
      FAIL() << c.command;
    } catch (const KindedFailure& e) {
      // The silence limit of 1500 ms appears in the hang message as 2 seconds, so the text carries
      // a rounded figure.
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.kind(), c.kind) << c.command;
    }
    auto reply = service->forward(request("plugin:test|echo", {{"steps", 0}}), *ctx);
    EXPECT_GT(reply["result"]["pid"].get<int>(), 0);
    // An unknown command is answered by a living worker, which may stay; only a crash or a hang
    // must lead to a new process.
    if (std::string(c.command) != "plugin:test|nosuch") {
      EXPECT_NE(reply["result"]["pid"].get<int>(), before) << c.command;
      // Signal 0 sends nothing and only tests whether the pid exists. A child that has exited but
      // not been waited for still counts as existing, so this also checks that it was reaped.
      EXPECT_EQ(::kill(before, 0), -1) << "old worker still alive after " << c.command;
    }
  }
}

TEST_F(ProcessingTest, StopWorkerEndsACallInProgress) {
  // With a silence limit of 60 s, an end within the 5 s allowed below can only come from
  // stopWorker.
  service = std::make_unique<ProcessingService>(
      ProcessingSettings{TARNWICK_TEST_WORKER, std::chrono::seconds(60),
                         [this] { return downloads; }},
      names);
  service->prepare();
  std::string error;
  std::thread call([&] {
    try {
      service->forward(request("plugin:test|hang"), *ctx);
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  // Gives the other thread time to get into its call, so that stopWorker meets one in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  service->stopWorker();
  // The join must come before error is read, as the other thread writes it without a lock.
  call.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(error, "The processing worker stopped unexpectedly");
}

TEST_F(ProcessingTest, SpooledOutputsOnlyFromTheSpoolFolder) {
  auto reply = service->forward(request("plugin:test|spool", {{"text", "big result"}}), *ctx);
  ASSERT_EQ(reply["outputs"].size(), 1u);
  EXPECT_EQ(reply["outputs"][0]["size"], 10);
  auto bytes = service->read({{"id", reply["outputs"][0]["id"]}});
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "big result");

  // A reply naming a file elsewhere is refused and the file is left alone.
  auto victim = downloads / "victim.txt";
  // A file outside the spool folder that the worker will name as its output. Accepting it would
  // let a reply take over any file the host can reach.
  std::ofstream(victim) << "keep me";
  IpcRequest escape = request("plugin:test|escape", {{"path", victim.string()}});
  EXPECT_THROW(service->forward(escape, *ctx), IpcError);
  EXPECT_TRUE(std::filesystem::exists(victim));
}

TEST_F(ProcessingTest, CallsQueueOneAtATime) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      auto req = request("plugin:test|echo", {{"steps", 50}});
      req.files.push_back({"f", "x", std::vector<std::uint8_t>(100000, 7)});
      // Each thread has its own hub and context, so progress from four calls never reaches the
      // fixture's unlocked list.
      EventHub quiet;
      HostContext c(quiet, [](const std::function<void()>& fn) { fn(); });
      if (service->forward(req, c)["result"]["bytes"] == 100000) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 4);
}

TEST_F(ProcessingTest, RegisteredCommandsGoThroughTheRouter) {
  std::vector<std::string> allowed = {"plugin:test|echo", "plugin:test|fail"};
  // The router checks permissions before dispatching, so the processing commands have to be
  // allowed next to the two worker commands.
  for (auto n : processingCommands()) allowed.emplace_back(n);
  CommandRouter router(Permissions(allowed, knownServices({"plugin:test|echo"})));
  service->registerCommands(router, {"plugin:test|echo", "plugin:test|fail"});
  // A worker's failure reaches the page as its kind and its text.
  const Reply failed =
      router.dispatch(request("plugin:test|fail", {{"message", "Not an image"}}), *ctx);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.mediaType, "application/json");
  EXPECT_EQ(nlohmann::json::parse(failed.body),
            (nlohmann::json{{"kind", "input"}, {"message", "Not an image"}}));
  // One about a file of several says which, by index.
  const Reply aboutOne = router.dispatch(
      request("plugin:test|fail", {{"message", "PDF 2 has no pages"}, {"file", 1}}), *ctx);
  // The index counts from 0, so file 1 is the one the message calls PDF 2.
  EXPECT_EQ(nlohmann::json::parse(aboutOne.body),
            (nlohmann::json{{"kind", "input"}, {"message", "PDF 2 has no pages"}, {"file", 1}}));
  auto req = request("plugin:test|echo", {{"steps", 0}});
  req.files.push_back({"a.png", "image/png", {9, 9}});
  auto reply = router.dispatch(req, *ctx);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto id = nlohmann::json::parse(reply.body)["outputs"][0]["id"];
  auto read = router.dispatch(request("plugin:processing|read", {{"id", id}}), *ctx);
  EXPECT_EQ(read.mediaType, "application/octet-stream");
  EXPECT_EQ(read.body, std::string("\x09\x09"));
  // Release returns nothing, which the router turns into a JSON null body.
  EXPECT_EQ(router.dispatch(request("plugin:processing|release", {{"ids", {id}}}), *ctx).body,
            "null");
  EXPECT_EQ(router.dispatch(request("plugin:processing|read", {{"id", id}}), *ctx).status, 500);
}

// Looks for an element equal to the whole item, so an environment entry must match in name and
// value.
bool contains(const nlohmann::json& list, const nlohmann::json& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(ProcessingTest, WorkerIsConfinedOnceItServes) {
  ::setenv("DISPLAY", ":77", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere", 1);
  // Opened without O_CLOEXEC, so a child would inherit it unless it is closed on the way. The list
  // of exactly 0 to 3 below shows that it was.
  const int stray = ::open("/dev/null", O_RDONLY);  // inheritable
  // The first call in this test starts the worker, so the variables and the stray descriptor must
  // exist before it.
  auto env = service->forward(request("plugin:test|environment"), *ctx)["result"];
  ::close(stray);
  ::unsetenv("DISPLAY");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(env["descriptors"], nlohmann::json::array({0, 1, 2, 3}));
  std::string spool;
  for (const auto& e : env["environment"]) {
    const std::string entry = e.get<std::string>();
    EXPECT_FALSE(entry.starts_with("DISPLAY=") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
                 entry.starts_with("PATH="))
        << entry;
    // 19 is the length of "TARNWICK_SPOOL_DIR=", which leaves the path alone.
    if (entry.starts_with("TARNWICK_SPOOL_DIR=")) spool = entry.substr(19);
  }
  ASSERT_FALSE(spool.empty());
  EXPECT_TRUE(contains(env["environment"], "TMPDIR=" + spool));

  // Runs one attempt inside the worker and returns the errno it reports, where 0 means that the
  // attempt succeeded.
  auto errnoOf = [&](const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return service->forward(request(command, std::move(args)), *ctx)["result"]["errno"].get<int>();
  };
  EXPECT_EQ(errnoOf("plugin:test|try-exec"), EPERM);
  EXPECT_EQ(errnoOf("plugin:test|try-socket", {{"domain", "inet"}}), EPERM);
  EXPECT_EQ(errnoOf("plugin:test|try-socket", {{"domain", "unix"}}), EPERM);
  EXPECT_EQ(errnoOf("plugin:test|try-write", {{"path", spool + "/inside"}}), 0);
  if (env["fileSystemLimited"].get<bool>()) {
    // Denied (Landlock) or not there at all (the private root a worker started as root has).
    const int outside =
        errnoOf("plugin:test|try-write", {{"path", (downloads / "outside").string()}});
    EXPECT_TRUE(outside == EACCES || outside == ENOENT) << outside;
    // Checked from the host as well, so the result does not rest on the worker's word alone.
    EXPECT_FALSE(std::filesystem::exists(downloads / "outside"));
  } else {
    std::cerr << "Landlock is missing here: the file-system limit is not tested\n";
  }
}

TEST_F(ProcessingTest, DeadlineIsPerCallAndAWorkerOutlivesIt) {
  // The silence limit is longer than the 5 s sleep below, so only the deadline can end that call.
  ProcessingSettings settings{TARNWICK_TEST_WORKER, std::chrono::seconds(10),
                              [this] { return downloads; }};
  settings.deadline = std::chrono::milliseconds(1000);
  service = std::make_unique<ProcessingService>(settings, names);
  // Three calls within the deadline, together longer than it: the same worker serves them.
  const int pid =
      service->forward(request("plugin:test|sleep", {{"ms", 450}}), *ctx)["result"]["pid"];
  // Three calls of 450 ms make 1350 ms, more than the 1000 ms deadline. A deadline counted from
  // the worker's start would stop the third.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(service->forward(request("plugin:test|sleep", {{"ms", 450}}), *ctx)["result"]["pid"],
              pid);
  }
  // A leftover in the worker's spool folder, then a call that overruns.
  auto env = service->forward(request("plugin:test|environment"), *ctx)["result"]["environment"];
  std::string spool;
  for (const auto& e : env) {
    if (e.get<std::string>().starts_with("TARNWICK_SPOOL_DIR="))
      spool = e.get<std::string>().substr(19);
  }
  ASSERT_FALSE(spool.empty());
  // Stands for temporary files a stopped worker could not remove; the nested folder shows that the
  // cleanup is recursive.
  std::filesystem::create_directories(spool + "/magick-leftover");
  std::ofstream(spool + "/magick-leftover/cache") << "x";
  const auto start = std::chrono::steady_clock::now();
  try {
    service->forward(request("plugin:test|sleep", {{"ms", 5000}}), *ctx);
    FAIL();
  } catch (const KindedFailure& e) {
    EXPECT_STREQ(e.what(), "The processing took longer than 1 second and was stopped");
    EXPECT_EQ(e.kind(), "deadline");
  }
  // Well below the 5 s the worker was asked to sleep, so the call was cut short and not merely
  // reported late.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(::kill(pid, 0), -1);
  // The spool folder itself stays and only its contents go; is_empty would throw if the folder
  // were missing.
  EXPECT_TRUE(std::filesystem::is_empty(spool));
  EXPECT_NE(service->forward(request("plugin:test|sleep", {{"ms", 1}}), *ctx)["result"]["pid"],
            pid);
}

TEST_F(ProcessingTest, QuickCallsDoNotWaitBehindALongJob) {
  std::thread job([&] {
    EventHub quiet;
    HostContext c(quiet, [](const std::function<void()>& fn) { fn(); });
    service->forward(request("plugin:test|sleep", {{"ms", 1200}}), c);
  });
  // Lets the long job take the main worker first. About 1100 ms of it then remain, so a probe that
  // queued behind it would miss the 1000 ms bound below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  auto probe = service->forward(request("plugin:imaging|probe"), *ctx);
  const auto waited = std::chrono::steady_clock::now() - start;
  job.join();
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_NE(probe["result"]["pid"].get<int>(), service->workerPid());
  EXPECT_EQ(probe["result"]["pid"].get<int>(), service->quickWorkerPid());
}

// Descriptors of this process that are memory files (the bodies sent to the worker).
int openMemoryFiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    // On Linux the link of a memory file's descriptor reads "/memfd:" followed by its name. A link
    // that cannot be read is skipped.
    if (!ec && target.string().starts_with("/memfd:")) ++count;
  }
  return count;
}

TEST_F(ProcessingTest, ACallsBodyIsGoneOnceItEndsWhateverTheEnd) {
  // Later counts are compared with this one rather than with zero, so memory files opened
  // elsewhere in the process do not matter.
  const int before = openMemoryFiles();
  std::vector<std::uint8_t> large(worker::kSealedFileMinimumBytes * 4, 7);
  // Three ways for a call to end: a normal reply, an error from a living worker, and the worker's
  // death.
  for (const char* command : {"plugin:test|echo", "plugin:test|fail", "plugin:test|crash"}) {
    SCOPED_TRACE(command);
    auto req = request(command, {{"steps", 0}});
    req.files.push_back({"big.png", "image/png", large});
    req.files.push_back({"big2.png", "image/png", large});
    try {
      auto reply = service->forward(req, *ctx);
      std::vector<std::string> ids;
      for (const auto& out : reply["outputs"]) ids.push_back(out["id"]);
      // Kept outputs are released first, so that what is counted below is left over from the call
      // and not from the store.
      service->release({{"ids", ids}});
    } catch (const std::exception&) {
    }
    EXPECT_EQ(openMemoryFiles(), before);
  }
}

TEST(OutputStoreRelease, ReleasedOutputsLeaveMemoryAndDiskAndASaveUnderWayFinishesFirst) {
  // With the limit at 16, the 8-byte output stays in memory and the 64-byte one goes to a file.
  OutputStore store(/*spoolAbove=*/16);
  const std::string small = store.addBytes("a.png", "image/png", std::vector<std::uint8_t>(8, 1));
  const std::string spooled =
      store.addBytes("b.zip", "application/zip", std::vector<std::uint8_t>(64, 2));
  // A weak pointer watches the output without keeping it alive, so it expires once the store lets
  // go.
  std::weak_ptr<const StoredOutput> smallOutput = store.get(small);
  const auto file = store.get(spooled)->file;
  ASSERT_TRUE(std::filesystem::exists(file));

  // What a page leaving its workspace sends: every id it holds (and one it no longer does).
  auto saving = store.get(spooled);
  store.release({small, spooled, "gone"});
  EXPECT_EQ(store.count(), 0u);
  EXPECT_TRUE(smallOutput.expired());
  EXPECT_EQ(store.get(spooled), nullptr);
  // The store has forgotten the id, but the pointer held here keeps the output and its file
  // readable.
  EXPECT_EQ(OutputStore::readAll(*saving).size(), 64u);
  // Dropping the last pointer is what deletes the file, not the release itself.
  saving.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(OutputStoreSweep, FoldersOfEndedStoresGoAtStartLiveOnesStay) {
  const auto base = std::filesystem::temp_directory_path();
  const auto abandoned = base / "tarnwick-outputs-sweeptest";
  std::filesystem::create_directories(abandoned / "spool" / "main");
  // The lock file exists but no running store holds it, so its presence alone must not protect the
  // folder.
  std::ofstream(abandoned / ".owner-lock") << "";
  std::ofstream(abandoned / "spool" / "main" / "left.zip") << "x";
  OutputStore live;
  const auto liveFolder = live.folder();
  ASSERT_TRUE(std::filesystem::exists(liveFolder / ".owner-lock"));
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  OutputStore next;
  // Asking for the folder makes the second store set up its own while the first is still alive,
  // and the first one's folder must survive that.
  next.folder();
  EXPECT_TRUE(std::filesystem::exists(liveFolder));
}

}  // namespace
}  // namespace tarnwick::host
