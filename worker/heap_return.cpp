/*
 * Sets glibc's process-wide malloc thresholds; KeptHeapTops raises the trim threshold, and its
 * destructor restores the fixed start-up value rather than whatever was set before.
 */
#include "worker/heap_return.h"

#include <malloc.h>

namespace tarnwick::worker {

void returnFreedHeapTops() {
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapTopBytes));
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
}

void returnFreeHeapPages() { ::malloc_trim(0); }

KeptHeapTops::KeptHeapTops() {
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapTopsDuringRun));
}

KeptHeapTops::~KeptHeapTops() { ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapTopBytes)); }

}  // namespace tarnwick::worker
