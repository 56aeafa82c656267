#include "worker/worker_log.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

void copy(int fd, const std::atomic<bool>& ending) {
  using Clock = std::chrono::steady_clock;
  std::string line;
  char buffer[4096];
  Clock::time_point deadline = Clock::time_point::max();
  for (;;) {
    if (ending.load() && deadline == Clock::time_point::max())
      deadline = Clock::now() + std::chrono::milliseconds(250);
    if (Clock::now() >= deadline) break;
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (ending.load()) break;  // the worker is gone and nothing more is waiting
      continue;
    }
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

WorkerLog::WorkerLog(int readFd)
    : ending_(std::make_shared<std::atomic<bool>>(false)),
      thread_([fd = readFd, ending = ending_] { copy(fd, *ending); }) {}

void WorkerLog::finish() {
  if (ending_) ending_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tarnwick::worker
