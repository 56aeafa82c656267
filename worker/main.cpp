// tarnwick-worker: parses and produces every user file, away from the host process.
// Started by the host with one end of a socketpair as --fd N.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/image/engine.h"
#include "core/image/user_text.h"
#include "core/on_demand/library_messages.h"
#include "worker/heap_return.h"
#include "worker/input_fault.h"
#include "worker/peer_watch.h"
#include "worker/sandbox.h"
#include "worker/serve.h"
#include "worker/spool_folder.h"

int main(int argc, char** argv) {
  int fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--fd") == 0) fd = std::atoi(argv[i + 1]);
  }
  if (fd < 3) {
    std::cerr << "usage: tarnwick-worker --fd N (N > 2)\n";
    return 64;
  }
  tarnwick::worker::returnFreedHeapTops();
  tarnwick::worker::closeOtherDescriptors(fd);
  std::optional<std::string> refusal;
  try {
    tarnwick::worker::lockDown(tarnwick::worker::spoolFolder());
  } catch (const tarnwick::worker::ConfinementUnavailable& e) {
    // Said on every call, so the app and the command line show why nothing works.
    std::cerr << "tarnwick-worker: " << e.what() << "\n";
    refusal = e.what();
  } catch (const std::exception& e) {
    std::cerr << "tarnwick-worker: cannot confine itself: " << e.what() << "\n";
    return 70;
  }
  tarnwick::worker::endWithPeer(fd);
  tarnwick::worker::installInputFaultHandler(fd);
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
  tarnwick::worker::CommandTable table;
  tarnwick::worker::registerImageCommands(table);
  tarnwick::worker::registerPdfCommands(table);
  if (refusal) {
    tarnwick::worker::CommandTable refusing;
    for (const std::string& name : table.names()) {
      refusing.addUndeclared(
          name,
          [text = *refusal](tarnwick::worker::CommandCall&) -> tarnwick::worker::CommandResult {
            throw std::runtime_error(text);
          });
    }
    return tarnwick::worker::serve(fd, refusing);
  }
  return tarnwick::worker::serve(fd, table);
}
