#pragma once
// The most memory a worker may take, enforced by the kernel (RLIMIT_DATA: the heap and every
// private writable mapping; files mapped for reading do not count). A file that needs more
// fails its call with memoryLimitSentence() instead of pushing the machine into swap or the
// out-of-memory killer.
#include <cstdint>
#include <string>

namespace tarnwick::worker {

// TARNWICK_WORKER_MEMORY_MB when set (0: no limit), else the smaller of 4 GiB and half of
// the machine's memory.
std::uint64_t memoryBudget();

// Sets the budget as this process's limit (not in sanitizer builds, whose shadow memory
// would exceed it).
void applyMemoryBudget();

// "This file needs more memory than the limit of 4 GiB"
std::string memoryLimitSentence();

}  // namespace tarnwick::worker
