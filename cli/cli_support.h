#pragma once
// Shared plumbing of tarnwick-cli subcommands: argument parsing, reading inputs, running a
// worker command in a tarnwick-worker child (confined as the app's is; a decoder crash ends
// as one error line) and writing its outputs into "-o DIR" under the app's names.
//
// Contract kept by every subcommand: each written path is printed on its own line on
// stdout; a failure throws, and cli/main.cpp prints "error: <what()>" and exits with 1.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "worker/command_table.h"

namespace tarnwick::cli {

// A bad command line; what() says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a subcommand accepts. Options are spelled with their dashes ("--format").
struct OptionSpec {
  std::vector<std::string>
      valueOptions;  // take the next argument ("--format webp" or "--format=webp")
  std::vector<std::string> flagOptions;  // stand alone ("--no-link")
  bool needsOutputDir = true;            // "-o DIR" / "--output DIR" required
  std::size_t minInputs = 1;
  std::size_t maxInputs = std::numeric_limits<std::size_t>::max();
};

struct Arguments {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  std::vector<std::string> inputs;
  std::filesystem::path outputDir;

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

// Parses the arguments after the subcommand name. "--" ends the options. Throws UsageError
// for unknown options, missing values, a missing "-o DIR" or the wrong number of inputs.
Arguments parseArguments(const std::vector<std::string>& args, const OptionSpec& spec);

// Reads a whole input file; the name is the file's own name and the media type comes from
// its extension ("" when unknown: the engine detects formats from the content anyway).
// Throws std::runtime_error naming the path when it cannot be read.
worker::InputFile readInputFile(const std::filesystem::path& path);

// Every input of the arguments, in order.
std::vector<worker::InputFile> readInputFiles(const Arguments& arguments);

// Writes one output into the folder (created if missing) under its suggested name reduced
// by output::bareFileName and made free by output::uniquePath (" (1)", " (2)", ...), prints
// the path on stdout and returns it. A spooled output must be a plain file directly in
// spoolFolder (checked on the open file); it is moved into place and given the mode of a
// newly created file (0666 less the umask), like every other output.
std::filesystem::path writeOutput(const std::filesystem::path& folder, worker::OutputFile file,
                                  const std::filesystem::path& spoolFolder);

// Runs a worker command in the tarnwick-worker child (started on first use: TARNWICK_WORKER,
// else beside this program), writes every output with writeOutput and returns the command's
// result. Throws the command's own error, or the worker's failure.
nlohmann::json runCommand(std::string_view command, nlohmann::json args,
                          std::vector<worker::InputFile> files,
                          const std::filesystem::path& outputDir);

// Writes outputs that callCommand returned, as runCommand does.
void writeOutputs(const std::filesystem::path& outputDir, std::vector<worker::OutputFile> outputs);

// runCommand without outputs written: for commands that only answer (probe).
worker::CommandResult callCommand(std::string_view command, nlohmann::json args,
                                  std::vector<worker::InputFile> files);

}  // namespace tarnwick::cli
