/*
 * Judges a transfer from the byte totals its caller reports, with no timer of its own. Each
 * observation first tests the time since the total last grew, then the average rate since the
 * oldest kept sample. The constructor's sample of zero bytes keeps the deque from being empty,
 * which later calls rely on.
 */
#include "host/updater/transfer_pace.h"

#include <cstdio>

namespace tarnwick::updater {
namespace {

std::string seconds(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

}  // namespace

PaceWatch::PaceWatch(TransferPace pace, Clock::time_point start)
    : pace_(pace), start_(start), lastProgress_(start) {
  samples_.push_back({start, 0});
}

std::optional<std::string> PaceWatch::observe(std::uint64_t received, Clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  if (received > lastReceived_) {
    lastReceived_ = received;
    lastProgress_ = now;
  }
  if (pace_.idleTimeout.count() > 0 && now - lastProgress_ >= pace_.idleTimeout)
    return "no data for " + seconds(duration_cast<milliseconds>(now - lastProgress_));

  if (pace_.minimumBytesPerSecond == 0 || pace_.rateWindow.count() <= 0) return std::nullopt;
  if (now - samples_.back().at >= pace_.rateWindow / 16) samples_.push_back({now, received});
  // The newest sample at or before the window's start stays in front, so the average spans at
  // least one window: for 1600 ms judged at 2000, samples at 300, 400 and 500 leave 400 in front.
  const Clock::time_point windowStart = now - pace_.rateWindow;
  while (samples_.size() > 1 && samples_[1].at <= windowStart) samples_.pop_front();
  if (now - start_ < pace_.rateWindow) return std::nullopt;
  const Sample& from = samples_.front();
  const double elapsed = std::chrono::duration<double>(now - from.at).count();
  const double rate = static_cast<double>(received - from.received) / elapsed;
  if (rate >= static_cast<double>(pace_.minimumBytesPerSecond)) return std::nullopt;
  char text[96];
  std::snprintf(text, sizeof text, "%.1f KiB/s over the last %.1f s", rate / 1024.0, elapsed);
  return std::string(text);
}

}  // namespace tarnwick::updater
