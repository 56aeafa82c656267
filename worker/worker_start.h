#pragma once
// The start every worker executable shares: descriptors closed, the process confined
// (worker/sandbox.h) before any call is read, then calls served from the socket given as
// --fd N.
#include "worker/command_table.h"

namespace tarnwick::worker {

// registerCommands runs once the process is confined and fills the table it serves.
// Returns the process exit status.
int runConfinedWorker(int argc, char** argv, void (*registerCommands)(CommandTable& table));

}  // namespace tarnwick::worker
