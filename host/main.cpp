// tarnwick: the desktop host. Owns the window, serves the embedded front end, checks the page's
// commands and keeps the processing worker.
#include <sys/prctl.h>

#include "host/app/host_main.h"

int main(int argc, char** argv) {
  // The worker runs as the same user: a compromised one must not reach this process's memory
  // through /proc.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return tarnwick::host::runHost(argc, argv);
}
