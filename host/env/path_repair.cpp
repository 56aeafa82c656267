#include "host/env/path_repair.h"

#include <cstdlib>
#include <utility>

#include "host/env/shell_environment.h"

extern char** environ;

namespace tarnwick::host {

PathRepair::PathRepair(std::string shell, std::chrono::milliseconds timeout,
                       std::function<void(const std::string&)> onFailure) {
  std::optional<std::string> inherited;
  if (const char* path = std::getenv("PATH")) inherited = path;
  std::promise<std::optional<std::string>> promise;
  result_ = promise.get_future().share();
  thread_ = std::jthread([promise = std::move(promise), shell = std::move(shell), timeout,
                          inherited = std::move(inherited),
                          onFailure = std::move(onFailure)](std::stop_token stop) mutable {
    try {
      auto path = pathFromShellOutput(runLoginShell(shell, timeout, stop));
      promise.set_value(path ? std::move(path) : std::move(inherited));
    } catch (const ShellEnvironmentError& e) {
      // A stopped shell is no failure: nobody waits for its answer any more. The failure is
      // told before the answer, so whoever has the answer has been told.
      if (onFailure && !stop.stop_requested()) onFailure(e.what());
      promise.set_value(std::move(inherited));
    }
  });
}

PathRepair::~PathRepair() { cancel(); }  // the thread is joined as it is destroyed

void PathRepair::cancel() {
  thread_.request_stop();
  result_.wait();  // set once the shell has been reaped
}

std::optional<std::string> PathRepair::path() const { return result_.get(); }

std::vector<std::string> PathRepair::environment() const {
  const std::optional<std::string> path = this->path();
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    // The inherited entry is left out so that PATH appears once, with the new value added at the
    // end.
    if (std::string_view(*entry).starts_with("PATH=")) continue;
    out.emplace_back(*entry);
  }
  if (path) out.push_back("PATH=" + *path);
  return out;
}

std::vector<char*> environmentPointers(std::vector<std::string>& environment) {
  std::vector<char*> pointers;
  pointers.reserve(environment.size() + 1);
  // The pointers lead into the strings themselves, so the vector must not be changed while the
  // array is in use.
  for (auto& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace tarnwick::host
