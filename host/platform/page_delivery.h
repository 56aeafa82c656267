#pragma once
// Host -> page delivery: (callback id, payload) pairs queued from any thread and handed to
// the page's delivery function in order, a batch per main-loop turn.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/platform/main_window.h"

namespace tarnwick::host::platform {

class PageDelivery {
 public:
  explicit PageDelivery(const MainWindow& window) : window_(window) {}
  PageDelivery(const PageDelivery&) = delete;
  PageDelivery& operator=(const PageDelivery&) = delete;

  // Safe from any thread.
  void enqueue(std::int64_t callbackId, const nlohmann::json& payload);

 private:
  void drain();

  const MainWindow& window_;
  std::mutex mutex_;
  std::vector<std::pair<std::int64_t, std::string>> queue_;
  bool drainScheduled_ = false;  // one idle source at a time
};

}  // namespace tarnwick::host::platform
