#pragma once
#include <string>

#include "worker/command_table.h"

namespace tarnwick::worker {

// Answers call frames read from fd until the peer closes it, one call at a time.
// Returns the process exit status.
int serve(int fd, const CommandTable& table);

// Answers the call in progress with an error frame carrying message, when the process is
// about to end from inside a call (the image engine's fatal errors). Does nothing outside
// a call. Async-signal-unsafe: call it from a fatal-error handler, not a signal handler.
void reportFatalError(const std::string& message);

}  // namespace tarnwick::worker
