#include "worker/worker_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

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

}  // namespace

void forwardWorkerLog(int readFd) {
  std::thread([readFd] {
    std::string line;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(readFd, buffer, sizeof buffer);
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
    ::close(readFd);
  }).detach();
}

}  // namespace tarnwick::worker
