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

// Throws std::runtime_error(memoryLimitSentence()) when `heldBytes` (what a call holds that
// cannot go to disk) does not fit the budget beside the image engine's pixel cache in memory
// (a quarter of the budget, at most 1 GiB) when the call uses the engine.
void refuseBeyondBudget(std::uint64_t heldBytes, bool usesEngine);

}  // namespace tarnwick::worker
