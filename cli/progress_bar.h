#pragma once
// A progress bar on standard error for a long job: drawn only once the job has run for a
// moment, redrawn in place, and erased when the job ends, so nothing of it stays behind.
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::cli {

class ProgressBar {
 public:
  // label: what is being done ("pdf-to-images"); fd: where it is drawn (a terminal);
  // showAfter: how long a job runs before the bar appears.
  explicit ProgressBar(std::string label, int fd = 2,
                       std::chrono::milliseconds showAfter = std::chrono::milliseconds(400));
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // A progress payload of the worker: {"page": i, "total": n} or {"done": k, "total": n};
  // log lines and anything else are ignored.
  void update(const nlohmann::json& payload);

  // The bar's text for done of total, width columns of bar: "label [####    ]  3/8".
  static std::string render(const std::string& label, double done, double total, int width);

 private:
  void erase();

  std::string label_;
  int fd_;
  std::chrono::milliseconds showAfter_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawn_ = false;
};

}  // namespace tarnwick::cli
