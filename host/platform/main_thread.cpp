/*
 * Moves each callable into a heap-allocated std::function and hands it to GLib's default main
 * context, where runPosted runs it once and frees it. runOnMainSync builds on postToMain and
 * blocks until the callable has run.
 */
#include "host/platform/main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace tarnwick::host::platform {
namespace {

gboolean runPosted(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void postToMain(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runPosted,
                             new std::function<void()>(std::move(fn)), nullptr);
}

// Queued even when called on the main thread, so fn never runs inside the caller.
// PageDelivery::enqueue needs that: it calls this while holding the mutex that drain() locks.
void postWhenIdle(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(fn)), nullptr);
}

void runOnMainSync(const std::function<void()>& fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  postToMain([&] {
    try {
      fn();
    } catch (...) {
      // Carried over to the waiting thread, because an exception must not unwind through GLib's C
      // frames.
      error = std::current_exception();
    }
    // Notifying under the lock keeps the waiter from returning, and destroying cv on its stack,
    // before notify_one is done.
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

}  // namespace tarnwick::host::platform
