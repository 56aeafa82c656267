#pragma once
// The few options of tarnwick-cli that are not one argument each: the hooks a command's
// "cli" entry in worker/commands.json names. A hook turns its options into the call's
// arguments, or runs the call itself when the command line needs more than one.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_support.h"
#include "worker/command_declarations.h"

namespace tarnwick::cli {

struct CliCall {
  const worker::CommandDeclaration& command;
  Arguments arguments;
  nlohmann::json args = nlohmann::json::object();  // what the worker is sent
  // The inputs, when a hook has read them already (standard input can be read once).
  std::optional<std::vector<worker::InputFile>> files;
};

struct CliHook {
  // Before the arguments are checked against the table. Throws UsageError.
  std::function<void(CliCall&)> prepare;
  // Instead of the standard call; returns the exit status.
  std::function<int(CliCall&)> run;
};

// Throws std::logic_error for a name no hook has (a table naming an unknown hook).
const CliHook& cliHook(std::string_view name);

// Whether a hook of that name exists (for the table's test).
bool hasCliHook(std::string_view name);

}  // namespace tarnwick::cli
