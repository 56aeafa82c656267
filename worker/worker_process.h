#pragma once
// One tarnwick-worker child over a socketpair, as the host and tarnwick-cli start it: a
// minimal environment, no descriptors but the socket and stdio (stdin from /dev/null,
// stdout onto stderr), TMPDIR and TARNWICK_SPOOL_DIR naming its private spool folder.
// Not thread-safe: one call at a time per worker.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "worker/frame.h"
#include "worker/memory_cgroup.h"
#include "worker/worker_log.h"

namespace tarnwick::worker {

// The worker answered with an error frame; what() is its message, unchanged, and kind() its
// "kind" ("password", "usage"; empty when the frame names none or one of another type).
class WorkerReportedError : public std::runtime_error {
 public:
  explicit WorkerReportedError(const std::string& message, std::string kind = {},
                               std::optional<std::size_t> file = {})
      : std::runtime_error(message), kind_(std::move(kind)), file_(file) {}
  const std::string& kind() const { return kind_; }
  // Which of the call's files (from 0) the failure is about, when the worker said.
  std::optional<std::size_t> file() const { return file_; }

 private:
  std::string kind_;
  std::optional<std::size_t> file_;
};

// The worker crashed, hung, overran its deadline or broke the protocol; it has been stopped.
// Killed for memory in its own group: the memory-limit sentence.
class WorkerFailure : public std::runtime_error {
 public:
  explicit WorkerFailure(const std::string& what, bool overran = false)
      : std::runtime_error(what), overran_(overran) {}
  // The call ran past its deadline (rather than the worker failing).
  bool overran() const { return overran_; }

 private:
  bool overran_;
};

struct WorkerLimits {
  // How long the worker may send nothing during a call; zero: no limit.
  std::chrono::milliseconds silence{0};
  // How long one call may take in all; zero: no limit.
  std::chrono::milliseconds deadline{0};
};

class WorkerProcess {
 public:
  WorkerProcess(std::filesystem::path executable, std::filesystem::path spoolFolder,
                WorkerLimits limits);
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Sends one call frame and returns the reply frame; progress frames go to onProgress.
  // Throws WorkerReportedError or WorkerFailure (after stopping the child).
  Frame call(Frame request, const std::function<void(const nlohmann::json&)>& onProgress);

  pid_t pid() const { return pid_; }

 private:
  void stop();
  [[noreturn]] void fail(const std::string& what, bool overran = false);

  std::filesystem::path spoolFolder_;
  WorkerLimits limits_;
  pid_t pid_ = -1;
  int fd_ = -1;
  WorkerLog log_;  // copies the worker's output onto this process's stderr
  // The worker's own memory group where the system offers one (its budget as memory.max).
  std::unique_ptr<MemoryCgroup> cgroup_;
  std::uint64_t nextId_ = 1;
};

// What of the environment the worker keeps: locale, home and the XDG folders, fontconfig,
// the engine's and OpenMP's tuning, sanitizer options and TARNWICK_* settings. The display,
// session bus and everything else stay behind; TMPDIR and TARNWICK_SPOOL_DIR name spoolFolder.
std::vector<std::string> workerEnvironment(char** environment,
                                           const std::filesystem::path& spoolFolder);

// The worker binary: TARNWICK_WORKER when set, else tarnwick-worker beside the running
// program, else in the bundle beside it (Tarnwick.app/Contents/MacOS).
std::filesystem::path workerExecutable();

// The worker for the structure commands (worker/structure_commands.h):
// TARNWICK_STRUCTURE_WORKER when set, else tarnwick-structure-worker beside
// workerExecutable(), else workerExecutable() itself (a test's worker alone serves all).
std::filesystem::path structureWorkerExecutable();

}  // namespace tarnwick::worker
