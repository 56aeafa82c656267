// tarnwick: the desktop host. Owns the window, serves the embedded front end, checks the page's
// commands and keeps the processing worker.
#include <sys/prctl.h>

#include <cstring>
#include <iostream>

#include "host/app/host_main.h"
#include "host/config/build_settings.h"

int main(int argc, char** argv) {
  // Answered before any window or display is needed.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "tarnwick " TARNWICK_VERSION "\n";
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << "Usage: tarnwick [FILE | URI]...\n"
                 "Opens the Tarnwick window, with the image or PDF files given (paths or file://\n"
                 "URIs), in the running window when there is one.\n\n"
                 "  --help     print this text\n"
                 "  --version  print the version\n\n"
                 "The tools on the command line: tarnwick-cli --help\n";
    return 0;
  }
  // The worker runs as the same user: a compromised one must not reach this process's memory
  // through /proc.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return tarnwick::host::runHost(argc, argv);
}
