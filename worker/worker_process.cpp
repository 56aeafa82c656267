/*
 * Starts a worker on one end of a socketpair and exchanges frames with it. The constructor builds
 * the child's descriptors and environment, spawns it and attaches a log thread and, where
 * available, a memory group. call then sends a request and reads frames until a reply or error
 * frame carries its id. Limits and protocol failures go through fail, which stops the child for
 * good, so later calls are refused; an error frame leaves it running.
 */
#include "worker/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "worker/memory_budget.h"

extern char** environ;

namespace tarnwick::worker {
namespace {

bool keptVariable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  static constexpr std::string_view exact[] = {"LANG",
                                               "LANGUAGE",
                                               "HOME",
                                               "TZ",
                                               "XDG_CACHE_HOME",
                                               "XDG_CONFIG_HOME",
                                               "XDG_DATA_HOME",
                                               "XDG_DATA_DIRS",
                                               "XDG_CONFIG_DIRS",
                                               "ASAN_OPTIONS",
                                               "UBSAN_OPTIONS",
                                               "LSAN_OPTIONS"};
  static constexpr std::string_view prefixes[] = {"LC_", "FONTCONFIG_", "MAGICK_", "OMP_",
                                                  "TARNWICK_"};
  // Tested before the TARNWICK_ prefix can let it through: workerEnvironment appends its own
  // value, and an inherited one would sit ahead of it as a duplicate.
  if (name == "TARNWICK_SPOOL_DIR") return false;
  if (std::find(std::begin(exact), std::end(exact), name) != std::end(exact)) return true;
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](std::string_view p) { return name.starts_with(p); });
}

// "10 minutes", "2 seconds": the limit as the user reads it.
std::string duration(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Minutes only from two upwards and only when whole: 600000 gives "10 minutes", but 60000 gives
  // "60 seconds" and 150000 "150 seconds".
  if (ms >= 120000 && ms % 60000 == 0) return std::to_string(ms / 60000) + " minutes";
  // Rounds up, so a nonzero limit never reads as zero: 1500 gives (1500 + 999) / 1000 = 2.
  const auto seconds = (ms + 999) / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::vector<std::string> workerEnvironment(char** environment,
                                           const std::filesystem::path& spoolFolder) {
  std::vector<std::string> env;
  for (char** e = environment; e && *e; ++e) {
    if (keptVariable(*e)) env.emplace_back(*e);
  }
  env.push_back("TMPDIR=" + spoolFolder.string());
  env.push_back("TARNWICK_SPOOL_DIR=" + spoolFolder.string());
  return env;
}

std::filesystem::path workerExecutable() {
  if (const char* path = std::getenv("TARNWICK_WORKER"); path && *path) return path;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "tarnwick-worker";
  const auto beside = self.parent_path() / "tarnwick-worker";
  if (std::filesystem::exists(beside, ec)) return beside;
  const auto bundled = self.parent_path() / "Tarnwick.app/Contents/MacOS/tarnwick-worker";
  if (std::filesystem::exists(bundled, ec)) return bundled;
  // Neither file exists: this path is returned all the same, so the failed spawn's message names
  // where the worker was expected.
  return beside;
}

std::filesystem::path structureWorkerExecutable() {
  if (const char* path = std::getenv("TARNWICK_STRUCTURE_WORKER"); path && *path) return path;
  const std::filesystem::path full = workerExecutable();
  std::error_code ec;
  const auto beside = full.parent_path() / "tarnwick-structure-worker";
  // A bare file name has no parent folder, and without the first test the lookup would fall to the
  // current directory.
  if (!full.parent_path().empty() && std::filesystem::exists(beside, ec)) return beside;
  return full;
}

WorkerProcess::WorkerProcess(std::filesystem::path executable, std::filesystem::path spoolFolder,
                             WorkerLimits limits)
    : spoolFolder_(std::move(spoolFolder)), limits_(limits) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw WorkerFailure("The processing worker could not be started: " +
                        std::system_category().message(errno));
  }
  int log[2];
  if (::pipe2(log, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw WorkerFailure("The processing worker could not be started: " +
                        std::system_category().message(err));
  }
  // The child's end becomes fd 3 (dup2 clears close-on-exec on the copy); nothing else of
  // the parent's descriptors follows it. Its stdout and stderr are the log pipe: they cannot
  // mix into the caller's output, nor reach a terminal.
  posix_spawn_file_actions_t actions;
  // The child runs these actions in the order added, so both dup2 sources must be copied before
  // the last action closes everything from 4 up.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log[1], 1);
  posix_spawn_file_actions_adddup2(&actions, log[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);

  std::vector<std::string> env = workerEnvironment(environ, spoolFolder_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string exe = executable.string();
  std::string fdFlag = "--fd", fdValue = "3";
  char* argv[] = {exe.data(), fdFlag.data(), fdValue.data(), nullptr};
  cgroup_ = MemoryCgroup::create(memoryBudget());
  const int err = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
  // The child's ends must be closed here too: while this process holds them, a dead worker would
  // never show as end of stream on the socket or the log pipe.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ::close(log[1]);
  log_ = WorkerLog(log[0]);
  // A constructor that throws runs no destructor of its own, so the socket is closed by hand; log_
  // is a complete member and cleans up after itself.
  if (err != 0) {
    ::close(fds[0]);
    pid_ = -1;
    throw WorkerFailure("The processing worker could not be started: " + exe + ": " +
                        std::system_category().message(err));
  }
  fd_ = fds[0];
  // In before its first call; its start-up allocations stay with this process's group.
  if (cgroup_ && !cgroup_->add(pid_)) cgroup_.reset();
  // A worker that stops mid-frame must not block the caller forever.
  if (limits_.silence.count() > 0) {
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The kernel
    // applies the limit to each send or receive, not to a whole frame.
    timeval timeout{static_cast<time_t>(limits_.silence.count() / 1000),
                    static_cast<suseconds_t>((limits_.silence.count() % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
}

WorkerProcess::~WorkerProcess() { stop(); }

void WorkerProcess::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The guard matters because kill with -1 signals every process this one may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  cgroup_.reset();
  // The worker is gone: what it still had to say is copied out.
  log_.finish();
}

void WorkerProcess::fail(const std::string& what, bool overran) {
  // Has to be asked before stop, which drops cgroup_. An overrun keeps its own message even if
  // memory ran out too.
  const bool outOfMemory = !overran && cgroup_ && cgroup_->oomKilled();
  stop();
  throw WorkerFailure(outOfMemory ? memoryLimitSentence() : what, overran);
}

Frame WorkerProcess::call(Frame request,
                          const std::function<void(const nlohmann::json&)>& onProgress) {
  using Clock = std::chrono::steady_clock;
  if (fd_ < 0) throw WorkerFailure("The processing worker is not running");
  // Ids start at 1, so the 0 that serve answers with when it cannot read an id matches no call.
  const std::uint64_t id = nextId_++;
  request.header["type"] = "call";
  request.header["id"] = id;
  const std::string hung =
      "The processing worker did not respond for " + duration(limits_.silence) + " and was stopped";
  const std::string overran =
      "The processing took longer than " + duration(limits_.deadline) + " and was stopped";
  const std::string crashed = "The processing worker stopped unexpectedly";
  const auto start = Clock::now();
  try {
    worker::writeFrame(fd_, std::move(request));
  } catch (const FrameError&) {
    fail(crashed);
  }
  for (;;) {
    // Waits for whichever limit comes first. With silence 30000 and deadline 60000, 10000 ms in
    // leaves 50000, so the wait is 30000 and ends as hung; 45000 ms in leaves 15000, which ends as
    // overran. Each frame restarts the silence limit, never the deadline.
    int timeout = -1;
    bool deadlineFirst = false;
    if (limits_.silence.count() > 0) timeout = static_cast<int>(limits_.silence.count());
    if (limits_.deadline.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          limits_.deadline - (Clock::now() - start));
      if (left.count() <= 0) fail(overran, true);
      if (timeout < 0 || left.count() < timeout) {
        timeout = static_cast<int>(left.count());
        deadlineFirst = true;
      }
    }
    pollfd pfd{fd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&pfd, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) fail(deadlineFirst ? overran : hung, deadlineFirst);
    std::optional<Frame> frame;
    try {
      frame = readFrame(fd_);
    } catch (const FrameError&) {
      const int err = errno;
      // Zero from waitpid means the child still runs; with EAGAIN the socket's own timeout ran out
      // partway through a frame, so it hung rather than crashed.
      const bool alive = pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
      fail(alive && (err == EAGAIN || err == EWOULDBLOCK) ? hung : crashed);
    }
    if (!frame) fail(crashed);
    const auto& header = frame->header;
    // On a header that is no object, find returns end, so this check also shields the value call
    // below, which would throw on another type.
    auto frameId = header.find("id");
    if (frameId == header.end() || !frameId->is_number_unsigned() ||
        frameId->get<std::uint64_t>() != id) {
      fail(crashed);
    }
    const auto type = header.find("type");
    const std::string kind =
        type != header.end() && type->is_string() ? type->get<std::string>() : "";
    if (kind == "progress") {
      if (onProgress) onProgress(header.value("payload", nlohmann::json()));
      continue;
    }
    if (kind == "error") {
      auto message = header.find("message");
      auto failure = header.find("kind");
      auto file = header.find("file");
      // No stop here: the worker has answered and can take another call. Fields of a wrong type
      // fall back to defaults, so a malformed error frame still raises this exception.
      throw WorkerReportedError(
          message != header.end() && message->is_string() ? message->get<std::string>()
                                                          : std::string("processing failed"),
          failure != header.end() && failure->is_string() ? failure->get<std::string>() : "",
          file != header.end() && file->is_number_unsigned()
              ? std::optional<std::size_t>(file->get<std::size_t>())
              : std::nullopt);
    }
    if (kind == "reply") return std::move(*frame);
    fail(crashed);
  }
}

}  // namespace tarnwick::worker
