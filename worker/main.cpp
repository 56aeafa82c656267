// tarnwick-worker: parses and produces every user file, away from the host process.
// Started by the host with one end of a socketpair as --fd N.
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "core/image/engine.h"
#include "core/image/user_text.h"
#include "core/on_demand/library_messages.h"
#include "worker/serve.h"
#include "worker/worker_start.h"

namespace {

void registerEveryCommand(tarnwick::worker::CommandTable& table) {
  // ImageMagick ends the process on a fatal error: the call in progress is answered with
  // the cause first, and the host starts a fresh worker next time.
  tarnwick::image::setEngineFatalHook(tarnwick::worker::reportFatalError);
  // The engine's own words stay out of what users read; the log keeps them.
  // (The command line asks for a quiet worker: its users read one line per failure.)
  // Library messages likewise: the worker's log only.
  if (!std::getenv("TARNWICK_WORKER_QUIET")) {
    tarnwick::image::setFailureDetailSink(
        [](std::string_view detail) { std::cerr << detail << "\n"; });
    tarnwick::on_demand::setLibraryMessageSink(
        [](std::string_view message) { std::cerr << message << "\n"; });
  }
  tarnwick::worker::registerImageCommands(table);
  tarnwick::worker::registerPdfCommands(table);
}

}  // namespace

int main(int argc, char** argv) {
  return tarnwick::worker::runConfinedWorker(argc, argv, registerEveryCommand);
}
