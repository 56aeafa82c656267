#pragma once
// How the host and the worker give freed memory back. By default glibc raises its trim and
// mmap thresholds to the size of the largest block freed so far, so after one large call its
// heaps keep every multi-megabyte buffer they have held (request bodies, outputs, decoded
// pages); the heaps of other threads than the first keep the free memory at their top even
// through malloc_trim. Fixed thresholds end that: a heap whose free top passes 1 MiB gives
// it back at once, and blocks from 32 MiB (the largest the default ever maps) are mapped on
// their own. Mapping every block from 1 MiB instead measured three times slower on PDF pages.
#include <cstddef>

namespace tarnwick::worker {

inline constexpr std::size_t kKeptHeapTopBytes = 1u << 20;
inline constexpr std::size_t kMappedBlockBytes = 32u << 20;
inline constexpr std::size_t kKeptHeapTopsDuringRun = 1u << 30;

// Sets the fixed thresholds; call at start-up, before other threads.
void returnFreedHeapTops();

// Gives back the free pages inside every heap (blocks left free below its top).
void returnFreeHeapPages();

// While it lives, heap tops are kept: files worked on by several threads at once free and take
// again buffers of megabytes, and giving each back at once costs every thread a page fault per
// page and the process a TLB flush on every core. The call's answer trims them afterwards.
class KeptHeapTops {
 public:
  KeptHeapTops();
  ~KeptHeapTops();
  KeptHeapTops(const KeptHeapTops&) = delete;
  KeptHeapTops& operator=(const KeptHeapTops&) = delete;
};

}  // namespace tarnwick::worker
