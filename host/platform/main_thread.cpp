/*
 * Queues closures on GLib's default main context and lets other threads wait for one to finish. A
 * synchronous call shares a small state record with its queued closure, and one process-wide mutex
 * and condition variable guard all such records and the flag that the loop has ended. Ending the
 * loop wakes the waiters, and those whose closure has not begun give up.
 */
#include "host/platform/main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace tarnwick::host::platform {
namespace {

// A runOnMainSync call; its state is guarded by the SyncState's mutex.
struct SyncCall {
  // Moves from Waiting to Running to Done, or from Waiting to Abandoned; a running call can no
  // longer be abandoned.
  enum class State { Waiting, Running, Done, Abandoned } state = State::Waiting;
  std::exception_ptr error;
};

struct SyncState {
  std::mutex mutex;
  std::condition_variable changed;
  bool loopEnded = false;
};

// Never destroyed: a task may still wait in runOnMainSync while exit() runs the static
// destructors, and destroying a condition variable that has waiters blocks for good.
template <typename T>
class NeverDestroyed {
 public:
  NeverDestroyed() { ::new (storage_) T(); }
  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

NeverDestroyed<SyncState> syncState;
constexpr const char* kLoopEnded = "the window has closed";

gboolean runPosted(gpointer data) {
  // Takes ownership back from GLib's raw pointer, so the closure is freed after its single run.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void postToMain(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runPosted,
                             new std::function<void()>(std::move(fn)), nullptr);
}

// Unlike postToMain, this queues even when called on the main thread, so fn never runs inside the
// caller.
void postWhenIdle(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(fn)), nullptr);
}

void runOnMainSync(const std::function<void()>& fn) {
  // Waiting here on the main thread would block the very loop that has to run fn.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  SyncState& sync = syncState.get();
  auto call = std::make_shared<SyncCall>();
  {
    std::lock_guard lock(sync.mutex);
    if (sync.loopEnded) throw std::runtime_error(kLoopEnded);
  }
  // fn is captured by reference because the caller stays until it has run; call is shared because
  // an abandoned record must outlive the caller's frame.
  postToMain([&sync, call, &fn] {
    {
      std::lock_guard lock(sync.mutex);
      if (call->state == SyncCall::State::Abandoned) return;  // fn is gone with its caller
      call->state = SyncCall::State::Running;
    }
    std::exception_ptr error;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(sync.mutex);
      call->error = error;
      call->state = SyncCall::State::Done;
    }
    sync.changed.notify_all();
  });
  std::unique_lock lock(sync.mutex);
  // Once fn is Running, the end of the loop does not release the waiter, since fn may still use
  // the caller's locals.
  sync.changed.wait(lock, [&] {
    return call->state == SyncCall::State::Done ||
           (sync.loopEnded && call->state == SyncCall::State::Waiting);
  });
  if (call->state != SyncCall::State::Done) {
    call->state = SyncCall::State::Abandoned;
    throw std::runtime_error(kLoopEnded);
  }
  if (call->error) std::rethrow_exception(call->error);
}

void endMainLoopWork() {
  SyncState& sync = syncState.get();
  {
    std::lock_guard lock(sync.mutex);
    sync.loopEnded = true;
  }
  sync.changed.notify_all();
}

}  // namespace tarnwick::host::platform
