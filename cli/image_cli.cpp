#include "cli/cli_command.h"

namespace tarnwick::cli {

void addImageCliCommands(std::vector<CliCommand>&) {}

}  // namespace tarnwick::cli
