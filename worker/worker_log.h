#pragma once
// The worker's stdout and stderr are a pipe, never the caller's terminal: a compromised
// worker could otherwise write control sequences to it. What arrives is copied, line by
// line and with control characters replaced, onto the caller's own stderr (its log).
#include <thread>
#include <utility>

namespace tarnwick::worker {

class WorkerLog {
 public:
  WorkerLog() = default;
  // Takes over readFd (the pipe's read end) and copies what arrives on a thread of its own.
  explicit WorkerLog(int readFd);
  WorkerLog(WorkerLog&& other) noexcept
      : thread_(std::move(other.thread_)),
        wake_(std::exchange(other.wake_, -1)),
        wakeRead_(std::exchange(other.wakeRead_, -1)) {}
  WorkerLog& operator=(WorkerLog&& other) noexcept;
  ~WorkerLog() { finish(); }

  // Once the worker has ended: copies what it still had to say, then stops, within a moment
  // even if something it left behind keeps the pipe open.
  void finish();

 private:
  std::thread thread_;
  int wake_ = -1;  // written once the worker has ended
  int wakeRead_ = -1;
};

}  // namespace tarnwick::worker
