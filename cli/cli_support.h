#pragma once
// Shared plumbing of tarnwick-cli subcommands: argument parsing, reading inputs, running a
// worker command in a tarnwick-worker child (confined as the app's is; a decoder crash ends
// as one error line) and writing its outputs where "-o" says (cli/output_target.h).
//
// Contract kept by every subcommand: each written path is printed on its own line on
// stdout (cli/cli_session.h); a failure throws, and cli/main.cpp prints "error: <what()>"
// and exits with the status cli/exit_status.h gives it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "cli/output_target.h"
#include "worker/command_table.h"

namespace tarnwick::cli {

// What a subcommand accepts. Options are spelled with their dashes ("--format").
// "--quiet" and "--json" are accepted by every subcommand.
struct OptionSpec {
  std::vector<std::string>
      valueOptions;  // take the next argument ("--format webp" or "--format=webp")
  std::vector<std::string> flagOptions;  // stand alone ("--no-link")
  bool needsOutput = true;               // "-o DIR|FILE|-" / "--output ..." required
  std::size_t minInputs = 1;
  std::size_t maxInputs = std::numeric_limits<std::size_t>::max();
};

struct Arguments {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  std::vector<std::string> inputs;  // "-" is standard input
  OutputTarget output;

  bool has(std::string_view option) const;
  std::optional<std::string> value(std::string_view option) const;
  std::string valueOr(std::string_view option, std::string_view fallback) const;
  // The option as a number; the fallback when absent. Throws UsageError when not a number.
  double number(std::string_view option, double fallback) const;
  // The option as a whole number; the fallback when absent. Throws UsageError otherwise.
  long long integer(std::string_view option, long long fallback) const;
  // The option as a number, required. Throws UsageError when absent or not a number.
  double requiredNumber(std::string_view option) const;
  std::string required(std::string_view option) const;
};

// Parses the arguments after the subcommand name. "--" ends the options; "--quiet" and
// "--json" set the session's. Throws UsageError for unknown options, missing values, a
// missing "-o", "-" given twice as an input, "-o -" with --json, or the wrong number of
// inputs.
Arguments parseArguments(const std::vector<std::string>& args, const OptionSpec& spec);

// Reads a whole input file ("-": standard input); the name is the file's own name and the
// media type comes from its extension ("" when unknown: the engine detects formats from
// the content anyway). Throws std::runtime_error naming the path when it cannot be read.
worker::InputFile readInputFile(const std::string& path);

// Every input of the arguments, in order.
std::vector<worker::InputFile> readInputFiles(const Arguments& arguments);

// Called with each progress payload of a call.
using ProgressSink = std::function<void(const nlohmann::json&)>;

// Runs a worker command in the tarnwick-worker child (started on first use: TARNWICK_WORKER,
// else beside this program) and returns its result and outputs, nothing written. A
// progress bar is drawn on a terminal's stderr unless --quiet; onProgress, when given, sees
// every payload as well. Throws the command's own error, or the worker's failure.
worker::CommandResult callCommand(std::string_view command, nlohmann::json args,
                                  std::vector<worker::InputFile> files,
                                  const ProgressSink& onProgress = {});

// callCommand, then writeOutputs to the target; the result is kept for --json and returned.
nlohmann::json runCommand(std::string_view command, nlohmann::json args,
                          std::vector<worker::InputFile> files, const OutputTarget& target);

// Writes outputs that callCommand returned (cli/output_target.h) and keeps result for --json.
void writeResult(const OutputTarget& target, worker::CommandResult result);

}  // namespace tarnwick::cli
