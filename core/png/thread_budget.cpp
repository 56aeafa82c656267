/*
 * Shares one process-wide allowance of helper threads among concurrent callers. runOnThreads takes
 * what is spare without waiting, runs the worker on the helpers and on the calling thread, then
 * returns the allowance. With nothing spare, the caller does all the work alone.
 */
#include "core/png/thread_budget.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/png/usable_cores.h"

namespace tarnwick::png::detail {
namespace {

class ThreadBudget {
 public:
  static ThreadBudget& instance() {
    static ThreadBudget budget;
    return budget;
  }
  int take(int wanted) {
    int spare = spare_.load();
    while (spare > 0 && wanted > 0) {
      const int n = std::min(spare, wanted);
      // On failure this reloads spare, so the loop retries with the current count.
      if (spare_.compare_exchange_weak(spare, spare - n)) return n;
    }
    return 0;
  }
  void give(int n) { spare_ += n; }

 private:
  ThreadBudget() : spare_(std::min(usableCores(), 16) - 1) {}
  std::atomic<int> spare_;
};

}  // namespace

void runOnThreads(int wanted, const std::function<void()>& worker) {
  std::mutex failureMutex;
  std::exception_ptr failure;
  // An exception leaving a helper thread would end the process, so the first is kept for the
  // caller.
  auto guarded = [&] {
    try {
      worker();
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  ThreadBudget& budget = ThreadBudget::instance();
  const int extra = budget.take(wanted - 1);
  {
    // Leaving this block joins the helpers, so the allowance is returned and failure read only
    // after they finish.
    std::vector<std::jthread> helpers;
    try {
      for (int i = 0; i < extra; ++i) helpers.emplace_back(guarded);
    } catch (...) {
      // fewer helpers than taken: those that started share the work
    }
    guarded();
  }
  budget.give(extra);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnwick::png::detail
