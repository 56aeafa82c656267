#pragma once
// Giving freed memory back to the system after large calls. The web engine's allocator keeps
// the pages of freed multi-megabyte request bodies (it hands them back only on memory
// pressure, which never comes in this process), so every large call would add its size to
// the host for good; glibc keeps freed blocks at the top of its heaps the same way.
#include <cstdint>

namespace tarnwick::host::platform {

// Bodies of at least this many bytes ask for a return once their call has ended.
inline constexpr std::uint64_t kLargeRequestBytes = 1u << 20;

// Asks for a return on the main loop a moment after the last large call has ended (calls in
// a row share one). Safe from any thread.
void returnFreedMemorySoon();

// Returns what the web engine's allocator and glibc hold freed, at once (main thread).
void returnFreedMemory();

}  // namespace tarnwick::host::platform
