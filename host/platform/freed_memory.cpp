#include "host/platform/freed_memory.h"

#include <glib.h>

#include <atomic>

#include "host/platform/main_thread.h"
#include "worker/heap_return.h"

namespace tarnwick::host::platform {
namespace {

// Long enough for WebKit to drop a finished request and for the page's save call that
// follows a conversion; short enough that the memory is back before the next one.
constexpr guint kDelayMs = 1500;
std::atomic<bool> scheduled{false};

gboolean onDelay(gpointer) {
  scheduled = false;
  returnFreedMemory();
  return G_SOURCE_REMOVE;
}

}  // namespace

void returnFreedMemory() { worker::returnFreeHeapPages(); }

void returnFreedMemorySoon() {
  if (scheduled.exchange(true)) return;
  postToMain([] { g_timeout_add(kDelayMs, onDelay, nullptr); });
}

}  // namespace tarnwick::host::platform
