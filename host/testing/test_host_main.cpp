// The host with the test worker's commands permitted and forwarded; used by the end-to-end
// suite (start it with TARNWICK_WORKER pointing at tarnwick-test-worker).
#include "host/app/host_main.h"

int main(int argc, char** argv) {
  tarnwick::host::HostExtras extras;
  extras.workerCommands = {"plugin:test|echo", "plugin:test|fail", "plugin:test|crash",
                           "plugin:test|hang", "plugin:test|spool"};
  // Small enough that a test can exceed it.
  extras.maxRequestBody = 64ull << 20;
  return tarnwick::host::runHost(argc, argv, extras);
}
