#pragma once
// How the host and the worker give freed memory back. glibc raises its mmap threshold to the
// size of the largest block freed so far, after which every multi-megabyte buffer (a request
// body, an output, a decoded page) comes from a heap that keeps its pages when it is freed;
// per-thread heaps keep them for good. A fixed threshold keeps such buffers mapped, so that
// freeing one gives it back at once.
#include <cstddef>

namespace tarnwick::worker {

// Blocks of this size and larger are mapped on their own.
inline constexpr std::size_t kMappedBlockBytes = 1u << 20;

// Sets the fixed threshold; call at start-up.
void mapLargeBlocks();

// Gives back the free pages every heap still holds (smaller blocks left free inside them).
void returnFreeHeapPages();

}  // namespace tarnwick::worker
