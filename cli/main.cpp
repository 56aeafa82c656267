// tarnwick-cli: every tool of the app from a terminal, with the app's output names.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"

using tarnwick::cli::CliCommand;

namespace {

void printUsage(const std::vector<CliCommand>& commands, std::ostream& out) {
  out << "usage: tarnwick-cli <command> [options]\n\ncommands:\n";
  for (const auto& c : commands) out << "  " << c.name << "  " << c.summary << "\n";
  out << "\n'tarnwick-cli <command> --help' describes one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The worker child may end mid-write; that is an error of the call, not a signal here.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<CliCommand> commands;
  tarnwick::cli::addImageCliCommands(commands);
  tarnwick::cli::addPdfCliCommands(commands);
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    printUsage(commands, argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? 1 : 0;
  }
  const std::string name = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : commands) {
    if (c.name != name) continue;
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << c.help;
      return 0;
    }
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      std::cerr << "error: " << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "error: unknown command \"" << name << "\"\n";
  return 1;
}
