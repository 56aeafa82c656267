#pragma once
// The login shell's PATH, taken while the window is being made: the shell costs 130-200 ms,
// and only the commands that start other programs need its answer, so they wait for it and
// hand it to the new program explicitly. The process environment itself is never changed
// once other threads run (setenv beside a getenv on another thread is undefined).
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::host {

class PathRepair {
 public:
  // Runs `shell` (see runLoginShell) on a thread of its own. onFailure runs on that thread
  // with the failure's text when the shell cannot give PATH. Reads the inherited PATH now,
  // so construct it before other threads start.
  PathRepair(std::string shell, std::chrono::milliseconds timeout,
             std::function<void(const std::string&)> onFailure);
  ~PathRepair();  // cancels
  PathRepair(const PathRepair&) = delete;
  PathRepair& operator=(const PathRepair&) = delete;

  // Waits for the shell: the PATH for programs started from now on. The inherited one when
  // the shell named none or failed (the failure went to onFailure); nullopt when there is
  // neither.
  std::optional<std::string> path() const;

  // Waits for the shell: this process's environment with PATH as path(), for posix_spawn.
  std::vector<std::string> environment() const;

  // For when the answer is no longer needed (a second copy handing over, the program
  // ending): a shell still running a second later is hung up, then killed with its process
  // group, and reaped before this returns. path() then gives the inherited PATH, and onFailure is not called. An answer
  // that had arrived is kept.
  void cancel();

 private:
  std::shared_future<std::optional<std::string>> result_;
  std::jthread thread_;
};

// "NAME=value" strings as a null-ended array for posix_spawn; the strings must outlive it.
std::vector<char*> environmentPointers(std::vector<std::string>& environment);

}  // namespace tarnwick::host
