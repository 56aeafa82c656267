/*
 * Turns payloads into JSON text on the calling thread, queues them under a mutex and sends them
 * from the main thread as one script. Payloads that arrive before the drain share its single idle
 * callback.
 */
#include "host/platform/page_delivery.h"

#include "host/platform/main_thread.h"

namespace tarnwick::host::platform {

void PageDelivery::enqueue(std::int64_t callbackId, const nlohmann::json& payload) {
  // ASCII-only output can stand in the script as a literal, and invalid UTF-8 is replaced where
  // the default handler would throw.
  std::string text = payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  queue_.emplace_back(callbackId, std::move(text));
  if (!drainScheduled_) {
    drainScheduled_ = true;
    postWhenIdle([this] { drain(); });
  }
}

void PageDelivery::drain() {
  std::vector<std::pair<std::int64_t, std::string>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // Cleared under the same lock as the swap, so a payload queued after it schedules a new drain
    // and is not stranded.
    drainScheduled_ = false;
  }
  WebKitWebView* view = window_.view();
  // Without a view the batch already taken from the queue is dropped.
  if (!view || batch.empty()) return;
  std::string script = "(function(d){if(!d)return;";
  for (const auto& [id, payload] : batch) {
    // Id 7 with payload {"a":1} adds d.deliver(7,{"a":1}); to the script.
    script += "d.deliver(" + std::to_string(id) + "," + payload + ");";
  }
  script += "})(window.__TARNWICK_IPC__);";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tarnwick::host::platform
