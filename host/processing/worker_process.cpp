/*
 * Runs the worker as a child process and exchanges frames with it over a socket pair. The
 * constructor starts the child, and call() sends a request and reads frames until the reply or
 * error arrives. When the worker dies, goes silent or breaks the protocol, fail() stops it and
 * throws WorkerFailure; the object then refuses further calls and has to be replaced. An error
 * reported by the worker leaves it running. Nothing here locks, so callers must make their calls
 * one at a time.
 */
#include "host/processing/worker_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace tarnwick::host {

// A non-empty TARNWICK_WORKER wins, then the file next to the running program, and the bare name
// only if /proc/self/exe cannot be read.
std::filesystem::path workerExecutable() {
  if (const char* path = std::getenv("TARNWICK_WORKER"); path && *path) return path;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "tarnwick-worker";
  return self.parent_path() / "tarnwick-worker";
}

WorkerProcess::WorkerProcess(std::filesystem::path executable, std::filesystem::path spoolFolder,
                             std::chrono::milliseconds silence)
    : spoolFolder_(std::move(spoolFolder)), silence_(silence) {
  int fds[2];
  // Close-on-exec on both ends keeps them out of other programs the host starts. An end left open
  // elsewhere would hide the end of the stream when the worker dies.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw WorkerFailure("The processing worker could not be started: " +
                        std::system_category().message(errno));
  }
  // The child's end becomes fd 3 (dup2 clears close-on-exec on the copy).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);

  // The worker spools large outputs into the host's private folder and nowhere else.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // Inherited values are left out rather than followed by new ones, because getenv returns the
    // first match.
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "TARNWICK_SPOOL_DIR=", 19) != 0) {
      env.emplace_back(*e);
    }
  }
  env.push_back("TMPDIR=" + spoolFolder_.string());
  env.push_back("TARNWICK_SPOOL_DIR=" + spoolFolder_.string());
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must not change until the spawn is done.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string exe = executable.string();
  std::string fdFlag = "--fd", fdValue = "3";
  char* argv[] = {exe.data(), fdFlag.data(), fdValue.data(), nullptr};
  const int err = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns the error number instead of setting errno. The destructor does not run
  // when a constructor throws, so both socket ends are closed by hand.
  if (err != 0) {
    ::close(fds[0]);
    pid_ = -1;
    throw WorkerFailure("The processing worker could not be started: " + exe + ": " +
                        std::system_category().message(err));
  }
  fd_ = fds[0];
  // A worker that stops mid-frame must not block the host forever.
  timeval timeout{static_cast<time_t>(silence_.count() / 1000),
                  static_cast<suseconds_t>((silence_.count() % 1000) * 1000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

WorkerProcess::~WorkerProcess() { stop(); }

// May be called repeatedly, as both members are set to -1. Waiting after SIGKILL reaps the child,
// so no zombie is left.
void WorkerProcess::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

// Does not return; call() relies on that after each failed check.
void WorkerProcess::fail(const std::string& what) {
  stop();
  throw WorkerFailure(what);
}

worker::Frame WorkerProcess::call(worker::Frame request,
                                  const std::function<void(const nlohmann::json&)>& onProgress) {
  if (fd_ < 0) throw WorkerFailure("The processing worker is not running");
  const std::uint64_t id = nextId_++;
  request.header["type"] = "call";
  request.header["id"] = id;
  // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 2000 ms stays 2.
  const auto seconds = std::to_string((silence_.count() + 999) / 1000);
  const std::string hung =
      "The processing worker did not respond for " + seconds + " seconds and was stopped";
  const std::string crashed = "The processing worker stopped unexpectedly";
  try {
    worker::writeFrame(fd_, std::move(request));
  } catch (const worker::FrameError&) {
    fail(crashed);
  }
  for (;;) {
    pollfd pfd{fd_, POLLIN, 0};
    int ready;
    do {
      // The wait starts anew for every frame, so progress messages keep a long job alive. With a
      // limit of 1500 ms, a job reporting each second can run far longer than that.
      ready = ::poll(&pfd, 1, static_cast<int>(silence_.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) fail(hung);
    std::optional<worker::Frame> frame;
    try {
      frame = worker::readFrame(fd_);
    } catch (const worker::FrameError&) {
      // Saved first, because waitpid may change errno. A live child and a receive timeout mean it
      // stopped in the middle of a frame, which counts as hanging; the rest counts as a crash.
      const int err = errno;
      const bool alive = pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
      fail(alive && (err == EAGAIN || err == EWOULDBLOCK) ? hung : crashed);
    }
    if (!frame) fail(crashed);
    const auto& header = frame->header;
    // With one call at a time another id means the two sides are out of step, and later replies
    // could not be trusted to match. A missing id counts as 0.
    if (header.value("id", std::uint64_t{0}) != id) fail(crashed);
    const std::string type = header.value("type", "");
    if (type == "progress") {
      if (onProgress) onProgress(header.value("payload", nlohmann::json()));
      continue;
    }
    if (type == "error") {
      // Thrown without fail(), so the worker stays up for the next call. A message that is missing
      // or not a string gets a general text.
      auto message = header.find("message");
      throw WorkerReportedError(message != header.end() && message->is_string()
                                    ? message->get<std::string>()
                                    : std::string("processing failed"));
    }
    if (type == "reply") return std::move(*frame);
    fail(crashed);
  }
}

}  // namespace tarnwick::host
