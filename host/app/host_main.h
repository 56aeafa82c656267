#pragma once
// The host's start-up sequence, from environment repair to the end of the event loop.
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::host {

struct HostExtras {
  // Extra commands forwarded to the worker and added to the permission list (the test host's
  // own command table; the program itself passes none).
  std::vector<std::string> workerCommands;
  // The request body limit; 0 keeps the program's own (2 GiB).
  std::uint64_t maxRequestBody = 0;
};

// Runs the program; returns the process exit status (or ends the process for a second copy
// and on fatal start-up failures, with status 0 and 101).
int runHost(int argc, char** argv, const HostExtras& extras = {});

}  // namespace tarnwick::host
