#pragma once
// The worker's stdout and stderr are a pipe, never the caller's terminal: a compromised
// worker could otherwise write control sequences to it. What arrives is copied, line by
// line and with control characters replaced, onto the caller's own stderr (its log).
#include <atomic>
#include <memory>
#include <thread>

namespace tarnwick::worker {

class WorkerLog {
 public:
  WorkerLog() = default;
  // Takes over readFd (the pipe's read end) and copies what arrives on a thread of its own.
  explicit WorkerLog(int readFd);
  WorkerLog(WorkerLog&&) noexcept = default;
  WorkerLog& operator=(WorkerLog&&) noexcept = default;
  ~WorkerLog() { finish(); }

  // Once the worker has ended: copies what it still had to say, then stops, within a moment
  // even if something it left behind keeps the pipe open.
  void finish();

 private:
  std::shared_ptr<std::atomic<bool>> ending_;
  std::thread thread_;
};

}  // namespace tarnwick::worker
