#include "core/image/parallel_files.h"

#include <Magick++.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "core/image/engine.h"
#include "core/png/usable_cores.h"

namespace tarnwick::image {
namespace {

// Hands out files in input order and lets each start once the memory of the files running
// beside it leaves room for it; one that needs more than the budget runs once nothing else
// does.
class FileGate {
 public:
  FileGate(std::size_t count, std::uint64_t budget) : count_(count), budget_(budget) {}

  // The next file's index, or count when none is left.
  std::size_t take() {
    std::lock_guard lock(mutex_);
    return next_ < count_ ? next_++ : count_;
  }

  // No file starts after this; the ones taken still run.
  void stop() {
    std::lock_guard lock(mutex_);
    next_ = count_;
  }

  // Waits until file i may start: every earlier file has started and its cost fits.
  void enter(std::size_t i, std::uint64_t cost) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return started_ == i && (running_ == 0 || budget_ == 0 || inUse_ + cost <= budget_);
    });
    ++started_;
    ++running_;
    inUse_ += cost;
    changed_.notify_all();
  }

  void leave(std::uint64_t cost) {
    std::lock_guard lock(mutex_);
    --running_;
    inUse_ -= cost;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::size_t count_;
  const std::uint64_t budget_;
  std::size_t next_ = 0;
  std::size_t started_ = 0;
  std::size_t running_ = 0;
  std::uint64_t inUse_ = 0;
};

// The engine's pixel loops use its thread limit, one setting for the whole process: while
// several files run, each loop gets a share of the cores instead of all of them.
class EngineThreads {
 public:
  explicit EngineThreads(int threads) {
    if (threads <= 1) return;
    ensureEngine();
    before_ = MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource);
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource,
                                       std::max<MagickCore::MagickSizeType>(1, before_ / threads));
  }
  ~EngineThreads() {
    if (before_ != 0) MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, before_);
  }
  EngineThreads(const EngineThreads&) = delete;
  EngineThreads& operator=(const EngineThreads&) = delete;

 private:
  MagickCore::MagickSizeType before_ = 0;
};

}  // namespace

void runFilesInParallel(const ParallelFiles& files, ParallelLimits limits) {
  if (files.count == 0) return;
  const int cores = usableCores();
  const std::size_t threads = std::min(files.count, limits.threads ? limits.threads : cores);
  // Largest first, so that no large file is left to run alone at the end.
  std::vector<std::uint64_t> costs(files.count, 0);
  for (std::size_t i = 0; i < files.count; ++i) {
    try {
      costs[i] = files.cost(i);
    } catch (...) {
      costs[i] = 0;  // the operation meets the same fault and names it
    }
  }
  std::vector<std::size_t> order(files.count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
  FileGate gate(files.count, limits.memoryBytes);
  std::mutex finishedMutex;
  std::exception_ptr callerFailure;  // thrown by finished: ends the run
  auto work = [&] {
    for (std::size_t turn = gate.take(); turn < files.count; turn = gate.take()) {
      const std::size_t i = order[turn];
      const std::uint64_t cost = costs[i];
      std::exception_ptr failure;
      gate.enter(turn, cost);
      try {
        files.run(i);
      } catch (...) {
        failure = std::current_exception();
      }
      gate.leave(cost);
      std::lock_guard lock(finishedMutex);
      if (callerFailure) continue;
      try {
        files.finished(i, failure);
      } catch (...) {
        callerFailure = std::current_exception();
        gate.stop();
      }
    }
  };
  if (threads == 1) {
    work();
  } else {
    EngineThreads engineThreads{int(threads)};
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: those started share the files
      }
    }
    work();
  }
  if (callerFailure) std::rethrow_exception(callerFailure);
}

}  // namespace tarnwick::image
