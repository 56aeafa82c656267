#include "cli/cli_command.h"

namespace tarnwick::cli {

void addPdfCliCommands(std::vector<CliCommand>&) {}

}  // namespace tarnwick::cli
