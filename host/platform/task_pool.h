#pragma once
// The background task runtime: a bounded set of threads that grows on demand. Scheme requests
// are read and answered here so the main thread never waits on a body or a handler.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::host::platform {

class TaskPool {
 public:
  explicit TaskPool(std::size_t maxThreads) : maxThreads_(maxThreads) {}
  ~TaskPool() { stop(); }

  void submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    if (idle_ == 0 && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] { loop(); });
    } else {
      ready_.notify_one();
    }
  }

  // Runs what is queued, then joins every thread.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tarnwick::host::platform
