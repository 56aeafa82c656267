#pragma once
#include "worker/command_table.h"

namespace tarnwick::worker {

// Answers call frames read from fd until the peer closes it, one call at a time.
// Returns the process exit status.
int serve(int fd, const CommandTable& table);

}  // namespace tarnwick::worker
