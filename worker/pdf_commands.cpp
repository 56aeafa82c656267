#include "worker/command_table.h"

namespace tarnwick::worker {

void registerPdfCommands(CommandTable&) {}

}  // namespace tarnwick::worker
