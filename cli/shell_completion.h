#pragma once
// Bash and zsh completion scripts for tarnwick-cli, written from its subcommands (and so
// from the command table): the build writes them and the package installs them.
#include <string>

namespace tarnwick::cli {

std::string bashCompletion();
std::string zshCompletion();

}  // namespace tarnwick::cli
