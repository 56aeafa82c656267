#pragma once
// Internal to core/pdf: how many threads the work of one call may spread over.
namespace tarnwick::pdf {

// The cores this process may run on (its affinity mask, so a run pinned to two cores
// counts two), at least 1.
int usableCores();

}  // namespace tarnwick::pdf
