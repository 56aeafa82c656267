#include "core/pdf/render_budget.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::pdf {

double renderThreadBytes(double rasterBytes) {
  constexpr double kDocumentBytes = 3.0 * (1 << 20);
  return kDocumentBytes + 2.4 * std::max(0.0, rasterBytes);
}

int renderThreadCount(int cores, int pages, double rasterBytes) {
  const int most = std::clamp(std::min(cores, pages), 1, kMaxRenderThreads);
  const double budget = double(kRenderThreadBudget) * most;
  const double fits = std::floor(budget / renderThreadBytes(rasterBytes));
  return static_cast<int>(std::clamp(fits, 1.0, double(most)));
}

std::size_t renderHeldBytes(int threads) {
  // A quarter of each thread's budget: encoded pages are far smaller than their rasters.
  return kRenderThreadBudget / 4 * static_cast<std::size_t>(std::max(1, threads));
}

}  // namespace tarnwick::pdf
