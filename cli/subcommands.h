#pragma once
// The subcommands of tarnwick-cli, made from the command table (worker/commands.json): each
// declared command with a "cli" entry is one, its options from its arguments.
// Contract: written paths are reported through cli/cli_session.h; a failure throws (one
// line "error: <text>" on stderr, the status from cli/exit_status.h).
#include <string>
#include <string_view>
#include <vector>

#include "worker/command_declarations.h"

namespace tarnwick::cli {

// The commands on the command line, in the table's order.
std::vector<const worker::CommandDeclaration*> subcommands();
const worker::CommandDeclaration* findSubcommand(std::string_view name);

// "tarnwick-cli NAME --help".
std::string subcommandHelp(const worker::CommandDeclaration& command);

// Runs with the arguments after the subcommand's name; returns the exit status.
int runSubcommand(const worker::CommandDeclaration& command, const std::vector<std::string>& args);

}  // namespace tarnwick::cli
