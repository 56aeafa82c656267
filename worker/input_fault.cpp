#include "worker/input_fault.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace tarnwick::worker {
namespace {

struct Range {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> size{0};
};

// Inputs of the calls of one worker: a handful at a time, at most the 200 a frame carries.
std::array<Range, 256> mappings;
int replyFd = -1;
// The error frame of the call in progress, made before the call runs: the handler only writes.
std::array<char, 256> frame;
std::atomic<std::size_t> frameLength{0};

bool insideInput(std::uintptr_t address) {
  for (const Range& r : mappings) {
    const std::uintptr_t start = r.start.load(std::memory_order_acquire);
    if (start && address >= start && address - start < r.size.load(std::memory_order_acquire))
      return true;
  }
  return false;
}

void onBusError(int signal, siginfo_t* info, void*) {
  const std::size_t length = frameLength.load(std::memory_order_acquire);
  if (length > 0 && insideInput(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
    for (std::size_t done = 0; done < length;) {
      const ssize_t n = ::write(replyFd, frame.data() + done, length - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
    ::_exit(1);
  }
  // Not an input: the default action, once the faulting access runs again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
}

}  // namespace

void addInputMapping(const void* start, std::size_t size) {
  for (Range& r : mappings) {
    std::uintptr_t expected = 0;
    if (r.start.compare_exchange_strong(expected, reinterpret_cast<std::uintptr_t>(start),
                                        std::memory_order_acq_rel)) {
      r.size.store(size, std::memory_order_release);
      return;
    }
  }
}

void removeInputMapping(const void* start) {
  for (Range& r : mappings) {
    if (r.start.load(std::memory_order_acquire) != reinterpret_cast<std::uintptr_t>(start))
      continue;
    r.size.store(0, std::memory_order_release);
    r.start.store(0, std::memory_order_release);
    return;
  }
}

void installInputFaultHandler(int fd) {
  replyFd = fd;
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

void clearCallInProgress() { frameLength.store(0, std::memory_order_release); }

bool callInProgress() { return frameLength.load(std::memory_order_acquire) != 0; }

void setCallInProgress(std::uint64_t id) {
  clearCallInProgress();
  // The frame format of worker/frame.h: a 4-byte little-endian header length, then the header.
  char header[200];
  const int n = std::snprintf(header, sizeof header,
                              "{\"type\":\"error\",\"id\":%llu,\"message\":\"%s\",\"parts\":[]}",
                              static_cast<unsigned long long>(id), kInputChangedMessage);
  if (n <= 0 || std::size_t(n) >= sizeof header) return;
  const auto length = static_cast<std::uint32_t>(n);
  for (int i = 0; i < 4; ++i) frame[std::size_t(i)] = char((length >> (8 * i)) & 0xff);
  std::memcpy(frame.data() + 4, header, length);
  frameLength.store(4 + length, std::memory_order_release);
}

}  // namespace tarnwick::worker
