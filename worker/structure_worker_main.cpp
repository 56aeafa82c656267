// tarnwick-structure-worker: the command line's worker for page counts, protection, merge,
// split, organise and unlock (worker/structure_commands.h), confined as tarnwick-worker is.
#include "worker/pdf_structure_handlers.h"
#include "worker/worker_start.h"

int main(int argc, char** argv) {
  return tarnwick::worker::runConfinedWorker(argc, argv,
                                             tarnwick::worker::registerPdfStructureCommands);
}
