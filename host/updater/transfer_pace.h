#pragma once
// How slowly a download may arrive before it is given up: a server that trickles a signed
// archive must not hold the program on its start-up screen for hours.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace tarnwick::updater {

struct TransferPace {
  // No body byte for this long ends the transfer; zero: no bound.
  std::chrono::milliseconds idleTimeout{0};
  // Fewer than minimumBytesPerSecond on average over the last rateWindow ends it; zero: no
  // bound. Judged once the transfer has run for a whole window.
  std::uint64_t minimumBytesPerSecond = 0;
  std::chrono::milliseconds rateWindow{0};

  bool bounded() const {
    return idleTimeout.count() > 0 || (minimumBytesPerSecond > 0 && rateWindow.count() > 0);
  }
};

// Follows one transfer: told the bytes received so far at any moment (at least about once a
// second), says why the transfer is too slow, if it is.
class PaceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  PaceWatch(TransferPace pace, Clock::time_point start);

  // The reason to give up ("no data for 30 s", "12.0 KiB/s over the last 60 s"), or nothing.
  std::optional<std::string> observe(std::uint64_t received, Clock::time_point now);

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t received;
  };
  TransferPace pace_;
  Clock::time_point start_;
  Clock::time_point lastProgress_;
  std::uint64_t lastReceived_ = 0;
  // A few points of the last window, spaced a fraction of it apart: bounded however fast the
  // transfer runs.
  std::deque<Sample> samples_;
};

}  // namespace tarnwick::updater
