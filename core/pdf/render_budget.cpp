/*
 * Works out how many page threads fit the memory budget and how many finished bytes may wait.
 */
#include "core/pdf/render_budget.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::pdf {

double renderThreadBytes(double rasterBytes) {
  constexpr double kDocumentBytes = 2.0 * (1 << 20);
  return kDocumentBytes + 1.1 * std::max(0.0, rasterBytes);
}

int renderThreadCount(int cores, int pages, double rasterBytes) {
  const int most = std::clamp(std::min(cores, pages), 1, kMaxRenderThreads);
  // For 8,000,000 raster bytes a thread needs 10,897,152, so 50,331,648 / 10,897,152 = 4.6 allows
  // 4 threads.
  const double fits = std::floor(double(kRenderMemoryBudget) / renderThreadBytes(rasterBytes));
  return static_cast<int>(std::clamp(fits, 1.0, double(most)));
}

std::size_t renderHeldBytes(int threads) {
  // Encoded pages are far smaller than their rasters: 2 MiB a thread.
  return (std::size_t(2) << 20) * static_cast<std::size_t>(std::max(1, threads));
}

}  // namespace tarnwick::pdf
