/*
 * Turns a fresh process into a confined worker and then serves calls on the given socket.
 * Descriptors are closed and lockDown runs before commands are registered or served. If
 * confinement is unavailable, the process still serves, but every registered name answers with the
 * refusal text; another exception from lockDown ends it with status 70.
 */
#include "worker/worker_start.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "worker/heap_return.h"
#include "worker/input_fault.h"
#include "worker/peer_watch.h"
#include "worker/sandbox.h"
#include "worker/serve.h"
#include "worker/spool_folder.h"

namespace tarnwick::worker {

int runConfinedWorker(int argc, char** argv, void (*registerCommands)(CommandTable& table)) {
  int fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    // The last --fd wins. atoi turns text that is not a number into 0, which the check below
    // rejects.
    if (std::strcmp(argv[i], "--fd") == 0) fd = std::atoi(argv[i + 1]);
  }
  if (fd < 3) {
    std::cerr << "usage: " << (argc > 0 ? argv[0] : "tarnwick-worker") << " --fd N (N > 2)\n";
    return 64;
  }
  returnFreedHeapTops();
  closeOtherDescriptors(fd);
  std::optional<std::string> refusal;
  try {
    lockDown(spoolFolder());
  } catch (const ConfinementUnavailable& e) {
    // Said on every call, so the app and the command line show why nothing works.
    std::cerr << "tarnwick-worker: " << e.what() << "\n";
    refusal = e.what();
  } catch (const std::exception& e) {
    std::cerr << "tarnwick-worker: cannot confine itself: " << e.what() << "\n";
    return 70;
  }
  endWithPeer(fd);
  installInputFaultHandler(fd);
  CommandTable table;
  registerCommands(table);
  if (refusal) {
    CommandTable refusing;
    // Only the names are taken over, so no real handler runs unconfined.
    for (const std::string& name : table.names()) {
      refusing.addUndeclared(name, [text = *refusal](CommandCall&) -> CommandResult {
        throw std::runtime_error(text);
      });
    }
    return serve(fd, refusing);
  }
  return serve(fd, table);
}

}  // namespace tarnwick::worker
