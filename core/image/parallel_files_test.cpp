// The many-file runner: every file once, the memory budget kept, failures handed back.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/parallel_files.h"

namespace tarnwick::image {
namespace {

TEST(ParallelFiles, KeepsTheMemoryBudgetAndRunsAnOversizedFileAlone) {
  // Costs in MB; the budget is 10: never more than 10 at once, and the 25 runs by itself.
  const std::vector<std::uint64_t> costs = {4, 4, 4, 25, 1, 1, 6, 3, 3, 3, 9, 2};
  std::mutex m;
  std::uint64_t inUse = 0, peak = 0;
  int running = 0;
  bool oversizedAlone = false;
  std::vector<int> finished(costs.size(), 0);
  ParallelFiles files;
  files.count = costs.size();
  files.cost = [&](std::size_t i) { return costs[i]; };
  files.run = [&](std::size_t i) {
    {
      std::lock_guard lock(m);
      inUse += costs[i];
      ++running;
      peak = std::max(peak, costs[i] > 10 ? 0 : inUse);
      if (costs[i] > 10) oversizedAlone = running == 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(m);
    inUse -= costs[i];
    --running;
  };
  files.finished = [&](std::size_t i, std::exception_ptr failure) {
    EXPECT_FALSE(failure);
    ++finished[i];
  };
  runFilesInParallel(files, {8, 10});
  EXPECT_LE(peak, 10u);
  EXPECT_TRUE(oversizedAlone);
  EXPECT_EQ(std::count(finished.begin(), finished.end(), 1), std::ptrdiff_t(costs.size()));
}

TEST(ParallelFiles, HandsBackEachFailure) {
  std::vector<std::string> errors(6);
  ParallelFiles files;
  files.count = errors.size();
  files.cost = [](std::size_t i) -> std::uint64_t {
    if (i == 1) throw std::runtime_error("unreadable header");  // still runs
    return 1;
  };
  files.run = [&](std::size_t i) {
    if (i % 2 == 1) throw std::runtime_error("file " + std::to_string(i));
  };
  files.finished = [&](std::size_t i, std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      errors[i] = e.what();
    }
  };
  runFilesInParallel(files, {3, 0});
  EXPECT_EQ(errors, (std::vector<std::string>{"", "file 1", "", "file 3", "", "file 5"}));

  // A failure of the caller's own (a progress write) ends the run and reaches it.
  int told = 0;
  files.run = [](std::size_t) {};
  files.finished = [&](std::size_t, std::exception_ptr) {
    if (++told == 2) throw std::runtime_error("the page has gone");
  };
  EXPECT_THROW(runFilesInParallel(files, {2, 0}), std::runtime_error);
  EXPECT_LE(told, 2 + 1);
}

}  // namespace
}  // namespace tarnwick::image
