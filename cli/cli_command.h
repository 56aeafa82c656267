#pragma once
// Subcommands of tarnwick-cli. Each core adds its own (cli/image_cli.cpp, cli/pdf_cli.cpp).
// Contract: written paths are reported through cli/cli_session.h; a failure throws (one
// line "error: <text>" on stderr, the status from cli/exit_status.h); run returns the exit
// status otherwise (0, or kExitNotSmaller).
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::cli {

struct CliCommand {
  std::string name;     // "resize"
  std::string summary;  // one line for the command list
  std::string help;     // full text for "tarnwick-cli <name> --help"
  // Runs with the arguments after the subcommand name; returns the exit status.
  std::function<int(const std::vector<std::string>& args)> run;
};

void addImageCliCommands(std::vector<CliCommand>& commands);
void addPdfCliCommands(std::vector<CliCommand>& commands);

}  // namespace tarnwick::cli
