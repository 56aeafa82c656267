#include "host/platform/freed_memory.h"

#include <dlfcn.h>
#include <glib.h>

#include <atomic>

#include "host/platform/main_thread.h"
#include "worker/heap_return.h"

namespace tarnwick::host::platform {
namespace {

// WTF::releaseFastMallocFreeMemory(), which the web engine's library exports but its headers
// do not declare; looked up by name so that a version without it only skips this step.
using ReleaseFreeMemory = void (*)();
ReleaseFreeMemory engineRelease() {
  static const auto release = reinterpret_cast<ReleaseFreeMemory>(
      ::dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  return release;
}

// Long enough for the engine to drop a finished request and for the page's save call that
// follows a conversion; short enough that the memory is back before the next one.
constexpr guint kDelayMs = 1500;
std::atomic<bool> scheduled{false};

gboolean onDelay(gpointer) {
  scheduled = false;
  returnFreedMemory();
  return G_SOURCE_REMOVE;
}

}  // namespace

void returnFreedMemory() {
  if (ReleaseFreeMemory release = engineRelease()) release();
  worker::returnFreeHeapPages();
}

void returnFreedMemorySoon() {
  if (scheduled.exchange(true)) return;
  postToMain([] { g_timeout_add(kDelayMs, onDelay, nullptr); });
}

}  // namespace tarnwick::host::platform
