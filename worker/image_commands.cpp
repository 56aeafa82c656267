#include "worker/command_table.h"

namespace tarnwick::worker {

void registerImageCommands(CommandTable&) {}

}  // namespace tarnwick::worker
