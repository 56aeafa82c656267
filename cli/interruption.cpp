/*
 * Turns a termination signal into one byte on a pipe, on which a detached thread waits to do the
 * cleanup. The rest of the program registers what must be undone in one shared record under a
 * mutex, and takes a partial file off again once it is complete. The handler only writes the byte,
 * because locking a mutex or freeing memory is not allowed there. The cleanup keeps the mutex
 * until _exit, so nothing can be registered behind its back.
 */
#include "cli/interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::cli {
namespace {

struct Undo {
  std::mutex mutex;
  pid_t worker = -1;
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> partials;
};

Undo& undo() {
  static Undo instance;
  return instance;
}

int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  // write may change errno, and the interrupted code may be about to read it.
  const int saved = errno;
  (void)!::write(signalPipe[1], &number, 1);
  errno = saved;
}

[[noreturn]] void endAfter(int signal) {
  Undo& u = undo();
  std::lock_guard lock(u.mutex);
  // The test matters: kill with -1 would signal every process the user may signal. The worker goes
  // first, before the files are removed.
  if (u.worker > 0) ::kill(u.worker, SIGKILL);
  std::error_code ec;
  // The error_code overload does not throw for a file that cannot be removed, so the rest are
  // still tried.
  for (const auto& file : u.partials) std::filesystem::remove(file, ec);
  for (const auto& folder : u.folders) std::filesystem::remove_all(folder, ec);
  // A progress bar may be half drawn.
  if (::isatty(STDERR_FILENO)) (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(128 + signal);
}

}  // namespace

void endCleanlyOnSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;
  std::thread([] {
    unsigned char number = 0;
    while (::read(signalPipe[0], &number, 1) < 0 && errno == EINTR) {
    }
    endAfter(number);
  }).detach();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Restarts many interrupted system calls, so the main thread seldom sees EINTR while the cleanup
  // runs.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void interruptionStopsWorker(pid_t pid) {
  std::lock_guard lock(undo().mutex);
  undo().worker = pid;
}

void interruptionRemovesFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(undo().mutex);
  undo().folders.push_back(folder);
}

void interruptionRemovesPartial(const std::filesystem::path& file) {
  std::lock_guard lock(undo().mutex);
  undo().partials.push_back(file);
}

void partialIsComplete(const std::filesystem::path& file) {
  std::lock_guard lock(undo().mutex);
  auto& partials = undo().partials;
  // A path that was never registered changes nothing.
  partials.erase(std::remove(partials.begin(), partials.end(), file), partials.end());
}

}  // namespace tarnwick::cli
