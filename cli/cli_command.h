#pragma once
// Subcommands of tarnwick-cli. Each core adds its own (cli/image_cli.cpp, cli/pdf_cli.cpp).
// Contract: written paths are printed one per line on stdout; a failure prints one line
// "error: <text>" on stderr and the subcommand returns 1.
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
