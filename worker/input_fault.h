#pragma once
// A mapped input that another program shrinks while the worker reads it faults (SIGBUS) on
// the pages that are gone. That is answered as a failure of the call with its own sentence,
// not as a crash of the worker.
#include <cstddef>
#include <cstdint>

namespace tarnwick::worker {

inline constexpr const char* kInputChangedMessage = "The file changed while it was being read";

// Records [start, start + size) as a mapped input, or forgets it. Safe from any thread.
void addInputMapping(const void* start, std::size_t size);
void removeInputMapping(const void* start);

// Installs the SIGBUS handler: a fault inside a mapped input while a call is in progress
// writes that call's error frame to fd and ends the process with status 1. Any other SIGBUS
// ends it as before.
void installInputFaultHandler(int fd);

// The call whose error frame a fault writes, and the end of it.
void setCallInProgress(std::uint64_t id);
void clearCallInProgress();
bool callInProgress();

}  // namespace tarnwick::worker
