/*
 * Sets how much memory the worker may use and words the refusal when a file needs more. The other
 * functions all start from memoryBudget(), where 0 means no limit.
 */
#include "worker/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace tarnwick::worker {
namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

std::uint64_t memoryBudget() {
  if (const char* set = std::getenv("TARNWICK_WORKER_MEMORY_MB"); set && *set) {
    char* end = nullptr;
    const unsigned long long megabytes = std::strtoull(set, &end, 10);
    // Trailing characters, as in "512x", make the setting ignored and the default apply.
    if (end && *end == '\0') return megabytes * kMiB;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t physical =
      pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 8 * kGiB;
  // Half the physical memory, at most 4 GiB: 6 GiB gives 3, 16 GiB gives 4.
  return std::min(4 * kGiB, physical / 2);
}

void applyMemoryBudget() {
  // Sanitizers reserve huge shadow mappings that such a limit would refuse.
  if (kSanitized) return;
  const std::uint64_t budget = memoryBudget();
  if (budget == 0) return;
  const rlimit limit{budget, budget};
  ::setrlimit(RLIMIT_DATA, &limit);
}

std::string memoryLimitSentence() {
  const std::uint64_t budget = memoryBudget();
  const std::string amount = budget % kGiB == 0 ? std::to_string(budget / kGiB) + " GiB"
                                                : std::to_string(budget / kMiB) + " MiB";
  return "This file needs more memory than the limit of " + amount;
}

void refuseBeyondBudget(std::uint64_t heldBytes, bool usesEngine) {
  const std::uint64_t budget = memoryBudget();
  if (budget == 0) return;
  // With a 2 GiB budget the engine's share is 512 MiB, leaving 1.5 GiB for held bytes.
  const std::uint64_t engineShare = usesEngine ? std::min(kGiB, budget / 4) : 0;
  // Testing heldBytes alone first keeps a huge value from wrapping round in the sum.
  if (heldBytes > budget || heldBytes + engineShare > budget)
    throw std::runtime_error(memoryLimitSentence());
}

}  // namespace tarnwick::worker
