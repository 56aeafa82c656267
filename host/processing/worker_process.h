#pragma once
// One tarnwick-worker child over a socketpair. Not thread-safe: the processing service runs
// one call at a time per worker.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "worker/frame.h"

namespace tarnwick::host {

// The worker answered with an error frame; what() is its message, unchanged.
class WorkerReportedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The worker crashed, hung or broke the protocol; it has been stopped.
class WorkerFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WorkerProcess {
 public:
  // silence: how long the worker may send nothing during a call before it is stopped.
  WorkerProcess(std::filesystem::path executable, std::filesystem::path spoolFolder,
                std::chrono::milliseconds silence);
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Sends one call frame and returns the reply frame; progress frames go to onProgress.
  // Throws WorkerReportedError or WorkerFailure (after stopping the child).
  worker::Frame call(worker::Frame request,
                     const std::function<void(const nlohmann::json&)>& onProgress);

  pid_t pid() const { return pid_; }

 private:
  void stop();
  [[noreturn]] void fail(const std::string& what);

  std::filesystem::path spoolFolder_;
  std::chrono::milliseconds silence_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::uint64_t nextId_ = 1;
};

// The worker binary: TARNWICK_WORKER when set, else tarnwick-worker beside the running host.
std::filesystem::path workerExecutable();

}  // namespace tarnwick::host
