#pragma once
// How many threads the cores' parallel work may spread over (PDF pages, PNG bands).
namespace tarnwick {

// The cores this process may run on (its affinity mask, so a run pinned to two cores
// counts two), at least 1.
int usableCores();

}  // namespace tarnwick
