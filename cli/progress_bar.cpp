/*
 * Turns a job's progress payloads into one terminal line that is rewritten in place. update()
 * filters payloads and limits how often it draws, render() builds the text, and the destructor
 * clears the line. drawn_ links them: it is set after a draw, and erase() writes nothing without
 * it.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace tarnwick::cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(50);
constexpr int kBarWidth = 30;

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Output stops at the first failure, an interrupted write included.
    if (n <= 0) return;  // a progress bar is not worth an error
    done += static_cast<std::size_t>(n);
  }
}

std::optional<double> numberAt(const nlohmann::json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Infinite or NaN values count as absent, so they never reach the arithmetic in render().
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

// Quick jobs show nothing: a bar that flickers for a tenth of a second is noise.
ProgressBar::ProgressBar(std::string label, int fd, std::chrono::milliseconds showAfter)
    : label_(std::move(label)), fd_(fd), showAfter_(showAfter) {}

ProgressBar::~ProgressBar() { erase(); }

std::string ProgressBar::render(const std::string& label, double done, double total, int width) {
  // Clamping keeps both repeat counts below from going negative when done exceeds total. For 3 of
  // 8 at width 30, 11.25 rounds to 11 marks and 19 spaces.
  const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
  const int filled = static_cast<int>(std::lround(fraction * width));
  std::string text =
      label + " [" + std::string(filled, '#') + std::string(width - filled, ' ') + "] ";
  char count[64];
  std::snprintf(count, sizeof count, "%.0f/%.0f", done, total);
  return text + count;
}

void ProgressBar::update(const nlohmann::json& payload) {
  if (!payload.is_object()) return;
  std::optional<double> done = numberAt(payload, "page");
  if (!done) done = numberAt(payload, "done");
  const std::optional<double> total = numberAt(payload, "total");
  if (!done || !total || *total <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < showAfter_) return;
  // The final step skips the redraw limit, so a full bar is not lost to timing.
  if (drawn_ && now - lastDrawn_ < kRedrawEvery && *done < *total) return;
  writeAll(fd_, "\r\033[K" + render(label_, *done, *total, kBarWidth));
  drawn_ = true;
  lastDrawn_ = now;
}

void ProgressBar::erase() {
  if (drawn_) writeAll(fd_, "\r\033[K");
  drawn_ = false;
}

}  // namespace tarnwick::cli
