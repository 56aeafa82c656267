// The in-order pipeline behind PDF to images, split and merge, and the render budget.
#include "core/pdf/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "core/pdf/render_budget.h"

namespace tarnwick::pdf {
namespace {

struct PipelineRun {
  std::vector<int> order;
  int mostHeld = 0;
  std::size_t mostWaitingBytes = 0;
};

// Workers finish jobs out of order (random delays), each result `bytes` large; the caller
// is slow now and then, so finished jobs pile up against the limits.
PipelineRun runPipeline(int total, int threads, PipelineLimits limits, std::size_t bytes) {
  OrderedPipeline<int> pipeline(total, limits);
  PipelineRun run;
  {
    PipelineThreads<int> workers(pipeline);
    for (int t = 0; t < threads; ++t) {
      workers.start([&, t] {
        std::mt19937 random(static_cast<unsigned>(t));
        while (int n = pipeline.take()) {
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
          pipeline.put(n, n * 10, bytes);
        }
      });
    }
    for (int n = 1; n <= total; ++n) {
      run.order.push_back(pipeline.get(n) / 10);
      if (n % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  run.mostHeld = pipeline.mostHeld();
  run.mostWaitingBytes = pipeline.mostWaitingBytes();
  return run;
}

TEST(OrderedPipeline, NeverHoldsMoreThanItsLimitsAndKeepsOrder) {
  struct Case {
    int total, threads, window;
    std::size_t heldBytes, bytes;
  };
  const Case cases[] = {
      {200, 8, 16, 1u << 30, 100},  // bounded by the window
      {200, 8, 16, 1000, 400},      // bounded by the bytes: a few results at a time
      {50, 4, 1, 1u << 30, 1},      // one job at a time despite four threads
      {60, 6, 12, 0, 1u << 20},     // nothing may wait, yet the run completes
  };
  for (const auto& c : cases) {
    const PipelineRun run = runPipeline(c.total, c.threads, {c.window, c.heldBytes}, c.bytes);
    std::vector<int> expected(static_cast<std::size_t>(c.total));
    for (int i = 0; i < c.total; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(run.order, expected);
    EXPECT_LE(run.mostHeld, c.window) << c.total << "/" << c.window;
    EXPECT_GE(run.mostHeld, 1);
    // A job is only taken while the waiting results are within the budget, so at most
    // the jobs in flight then can be added on top of it.
    EXPECT_LE(run.mostWaitingBytes, c.heldBytes + std::size_t(c.threads) * c.bytes);
  }
}

TEST(OrderedPipeline, StopReleasesWaitingWorkers) {
  // The caller gives up after the first job (as on a failed page): the workers stuck on a
  // full window must end, not hang the join.
  OrderedPipeline<int> pipeline(100, {2, 1u << 20});
  {
    PipelineThreads<int> workers(pipeline);
    for (int t = 0; t < 4; ++t)
      workers.start([&] {
        while (int n = pipeline.take()) pipeline.put(n, n, 1);
      });
    EXPECT_EQ(pipeline.get(1), 1);
  }
  EXPECT_LE(pipeline.mostHeld(), 2);
}

TEST(RenderBudget, ThreadsTogetherStayWithinOneBudgetWhateverTheCores) {
  const double letterAt1 = 612.0 * 792 * 4, letterAt2 = 1224.0 * 1584 * 4,
               letterAt4 = 2448.0 * 3168 * 4;
  struct Case {
    int cores, pages;
    double raster;
    int threads;
  };
  const Case cases[] = {
      {1, 196, letterAt1, 1},   {8, 196, letterAt1, 8}, {15, 196, letterAt1, 11},
      {64, 196, letterAt1, 11}, {8, 3, letterAt1, 3},   {1, 196, letterAt2, 1},
      {2, 196, letterAt2, 2},   {8, 196, letterAt2, 4}, {15, 196, letterAt2, 4},
      {8, 196, letterAt4, 1},   {8, 196, 4e9, 1},
  };
  for (const auto& c : cases) {
    const int n = renderThreadCount(c.cores, c.pages, c.raster);
    EXPECT_EQ(n, c.threads) << c.cores << " cores, raster " << c.raster;
    // More cores never buy more memory: one thread alone may need more than the budget.
    if (n > 1) {
      EXPECT_LE(n * renderThreadBytes(c.raster), double(kRenderMemoryBudget));
    }
  }
  EXPECT_GE(renderHeldBytes(1), std::size_t(1) << 20);
}

}  // namespace
}  // namespace tarnwick::pdf
