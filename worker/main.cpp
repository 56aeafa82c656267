// tarnwick-worker: parses and produces every user file, away from the host process.
// Started by the host with one end of a socketpair as --fd N.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "core/image/engine.h"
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
  // ImageMagick ends the process on a fatal error (its time limit, for one): the call in
  // progress is answered with the cause first, and the host starts a fresh worker next time.
  tarnwick::image::setEngineFatalHook(tarnwick::worker::reportFatalError);
  tarnwick::worker::CommandTable table;
  tarnwick::worker::registerImageCommands(table);
  tarnwick::worker::registerPdfCommands(table);
  return tarnwick::worker::serve(fd, table);
}
