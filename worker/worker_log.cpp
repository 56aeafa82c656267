#include "worker/worker_log.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>
#include <string>

namespace tarnwick::worker {
namespace {

constexpr std::size_t kLongestLine = 4096;

// Printable text and tabs stay; every other control byte, and C1 controls spelt in UTF-8
// (U+0080 to U+009F), become "?".
std::string printable(const std::string& line) {
  std::string out;
  out.reserve(line.size() + 1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0 &&
        static_cast<unsigned char>(line[i + 1]) >= 0x80) {
      out += '?';
      ++i;
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      out += '?';
    } else {
      out += char(c);
    }
  }
  out += '\n';
  return out;
}

void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

// Copies until the pipe ends; once woken (the worker has ended), at most a moment more,
// in case something the worker left behind keeps the pipe open. Nothing polls while idle.
void copy(int fd, int wake) {
  using Clock = std::chrono::steady_clock;
  std::string line;
  char buffer[4096];
  std::optional<Clock::time_point> deadline;
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) break;
      timeout = int(left.count());
    }
    pollfd watched[2] = {{fd, POLLIN, 0}, {deadline ? -1 : wake, POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // a failure, or the moment after the end has passed
    if (watched[1].revents) deadline = Clock::now() + std::chrono::milliseconds(250);
    if (!watched[0].revents) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n' || line.size() >= kLongestLine) {
        writeAll(printable(line));
        line.clear();
        if (buffer[i] == '\n') continue;
      }
      line += buffer[i];
    }
  }
  if (!line.empty()) writeAll(printable(line));
  ::close(fd);
}

}  // namespace

WorkerLog::WorkerLog(int readFd) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) == 0) {
    wakeRead_ = wake[0];
    wake_ = wake[1];
  }
  // Both ends of the wake pipe stay open until finish: writing to it never meets a closed end.
  thread_ = std::thread([fd = readFd, wakeRead = wakeRead_] { copy(fd, wakeRead); });
}

WorkerLog& WorkerLog::operator=(WorkerLog&& other) noexcept {
  if (this != &other) {
    finish();
    thread_ = std::move(other.thread_);
    wake_ = std::exchange(other.wake_, -1);
    wakeRead_ = std::exchange(other.wakeRead_, -1);
  }
  return *this;
}

void WorkerLog::finish() {
  if (wake_ >= 0) (void)!::write(wake_, "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&wake_, &wakeRead_}) {
    if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }
}

}  // namespace tarnwick::worker
