#pragma once
// The handlers of the structure commands (worker/structure_commands.h), shared by the full
// worker and tarnwick-structure-worker.
#include "worker/command_handlers.h"

namespace tarnwick::worker {

CommandResult countPages(const CountPdfPagesArgs& args, CommandCall& call);
CommandResult mergeFiles(const MergePdfsArgs& args, CommandCall& call);
CommandResult splitFile(const SplitPdfArgs& args, CommandCall& call);
CommandResult organiseFiles(const OrganisePdfArgs& args, CommandCall& call);
CommandResult checkProtection(const CheckPdfProtectionArgs& args, CommandCall& call);
CommandResult unlockFile(const UnlockPdfArgs& args, CommandCall& call);

// Only the structure commands, for tarnwick-structure-worker.
void registerPdfStructureCommands(CommandTable& table);

}  // namespace tarnwick::worker
