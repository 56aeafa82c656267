// tarnwick-worker: parses and produces every user file, away from the host process.
// Started by the host with one end of a socketpair as --fd N.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "worker/serve.h"

int main(int argc, char** argv) {
  int fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--fd") == 0) fd = std::atoi(argv[i + 1]);
  }
  if (fd < 0) {
    std::cerr << "usage: tarnwick-worker --fd N\n";
    return 64;
  }
  tarnwick::worker::CommandTable table;
  tarnwick::worker::registerImageCommands(table);
  tarnwick::worker::registerPdfCommands(table);
  return tarnwick::worker::serve(fd, table);
}
