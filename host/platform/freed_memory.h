#pragma once
// Giving freed memory back after large calls: once a call with a large body has ended, the
// free pages left inside the host's heaps go back to the system (their free tops already go
// at once, worker/heap_return.h).
#include <cstdint>

namespace tarnwick::host::platform {

// Bodies of at least this many bytes ask for a return once their call has ended.
inline constexpr std::uint64_t kLargeRequestBytes = 1u << 20;

// Asks for a return on the main loop a moment after the last large call has ended (calls in
// a row share one). Safe from any thread.
void returnFreedMemorySoon();

// Returns the free pages at once.
void returnFreedMemory();

}  // namespace tarnwick::host::platform
