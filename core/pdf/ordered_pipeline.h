#pragma once
// Internal to core/pdf: numbered jobs done on several threads and handed back strictly in
// order, with bounded memory.
//
// Workers take job numbers 1..total in order and put each result back; the caller gets
// them in order. Backpressure: at most `window` jobs are held at once (taken and not yet
// handed back), and no job is taken while the finished results waiting for the caller add
// up to more than `heldBytes`. The job the caller waits for is never refused: every job
// before it has been handed back, so nothing is held then.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::pdf {

struct PipelineLimits {
  int window = 1;
  std::size_t heldBytes = 0;
};

template <class Result>
class OrderedPipeline {
 public:
  OrderedPipeline(int total, PipelineLimits limits)
      : total_(total), limits_{std::max(1, limits.window), limits.heldBytes} {}

  // For the workers: the next job, or 0 when there is none left or the run stopped.
  int take() {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return stopped_ || next_ > total_ || mayTake(); });
    if (stopped_ || next_ > total_) return 0;
    mostHeld_ = std::max(mostHeld_, next_ - emitted_);
    return next_++;
  }

  // A worker's result for job `number`, `bytes` being what it keeps in memory.
  void put(int number, Result result, std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      done_.emplace(number, Done{std::move(result), bytes});
      waitingBytes_ += bytes;
      mostWaitingBytes_ = std::max(mostWaitingBytes_, waitingBytes_);
    }
    ready_.notify_all();
  }

  // For the caller: job `number`'s result, waiting for it. Jobs must be asked in order.
  Result get(int number) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return done_.count(number) > 0; });
    auto node = done_.extract(number);
    waitingBytes_ -= node.mapped().bytes;
    emitted_ = number;
    lock.unlock();
    space_.notify_all();
    return std::move(node.mapped().result);
  }

  // Wakes every worker; take() returns 0 from now on.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    space_.notify_all();
  }

  // What the run held at most: jobs taken and not handed back, bytes of finished results.
  int mostHeld() const {
    std::lock_guard lock(mutex_);
    return mostHeld_;
  }
  std::size_t mostWaitingBytes() const {
    std::lock_guard lock(mutex_);
    return mostWaitingBytes_;
  }

 private:
  struct Done {
    Result result;
    std::size_t bytes;
  };

  bool mayTake() const {
    if (next_ == emitted_ + 1) return true;
    return next_ - emitted_ <= limits_.window && waitingBytes_ <= limits_.heldBytes;
  }

  mutable std::mutex mutex_;
  std::condition_variable space_, ready_;
  std::map<int, Done> done_;
  const int total_;
  const PipelineLimits limits_;
  int next_ = 1;
  int emitted_ = 0;
  std::size_t waitingBytes_ = 0;
  bool stopped_ = false;
  int mostHeld_ = 0;
  std::size_t mostWaitingBytes_ = 0;
};

// The pipeline's worker threads: on destruction (a normal end, or an exception in the
// caller) the pipeline is stopped and every thread joined.
template <class Result>
class PipelineThreads {
 public:
  explicit PipelineThreads(OrderedPipeline<Result>& pipeline) : pipeline_(pipeline) {}
  ~PipelineThreads() {
    pipeline_.stop();
    threads_.clear();
  }
  PipelineThreads(const PipelineThreads&) = delete;
  PipelineThreads& operator=(const PipelineThreads&) = delete;

  template <class F>
  void start(F body) {
    threads_.emplace_back(std::move(body));
  }
  std::size_t size() const { return threads_.size(); }

 private:
  OrderedPipeline<Result>& pipeline_;
  std::vector<std::jthread> threads_;
};

}  // namespace tarnwick::pdf
