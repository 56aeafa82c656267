#pragma once
// The declared processing commands (worker/commands.json, compiled in): their names, the
// files each reads and the schema of its arguments. The worker checks every call against
// it before the handler runs; the host permits exactly these names.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::worker {

struct ArgumentDeclaration {
  enum class Type { Integer, Number, Boolean, String };
  std::string name;
  Type type = Type::String;
  bool required = false;
  nlohmann::json fallback;  // null: absent when not given
  std::optional<double> min, max;
  bool aboveMin = false;                // min itself is outside the range
  std::vector<nlohmann::json> choices;  // empty: any value of the type
};

// How tarnwick-cli offers a command (cli/command_line.cpp reads it).
struct CliOption {
  enum class Kind { Value, Flag, InverseFlag };
  std::string option;    // "--no-link"
  std::string argument;  // the argument it sets; empty: read by a hook
  Kind kind = Kind::Value;
  std::string valueName;  // "W", "X,Y,W,H"; empty: from the argument's type
  std::string help;
  std::string requiredText;  // not empty: the option must be given, else this text
  bool required = false;     // an argument the command line must give though it has a default
  bool noDefault = false;    // the table's default is not the command line's
  bool optional = false;     // a required argument a hook can fill in (the format from -o)
  std::vector<std::string> choices;  // narrower than the argument's own, for help and checks
};

struct CliDeclaration {
  std::string name;  // "resize"; empty: not on the command line
  std::string summary;
  std::string about;
  std::size_t minInputs = 1;
  std::optional<std::size_t> maxInputs;
  std::vector<CliOption> options;
  std::vector<std::string> hooks;
  std::string answer;  // the result's field printed alone; empty: the result as JSON
};

enum class Outputs { None, One, PerFile };
enum class Lane { Main, Quick };

struct CommandDeclaration {
  std::string name;
  std::string feature;  // "image" or "pdf"
  Outputs outputs = Outputs::One;
  Lane lane = Lane::Main;
  std::size_t minFiles = 0;
  std::optional<std::size_t> maxFiles;  // extra files are ignored
  std::string missingFiles;             // the text when fewer than minFiles are given
  std::vector<ArgumentDeclaration> arguments;
  CliDeclaration cli;
  const ArgumentDeclaration* argument(std::string_view key) const;
};

// The table's text as it is in the source tree (for the page's generator).
std::string_view commandTableText();

const std::vector<CommandDeclaration>& commandDeclarations();
const CommandDeclaration* findDeclaration(std::string_view name);
std::vector<std::string> declaredCommandNames(std::string_view feature = {});

// The arguments with every default filled in and integers truncated. An argument of the
// wrong type, outside its range or choices, a missing required one or one the command does
// not take fails with a text naming it, e.g. "\"fontSize\" must be between 1 and 1000".
// "onProgress" (the page's progress channel, used by the host) is dropped.
// namer says how a text names an argument (the CLI names its option).
using ArgumentNamer = std::string (*)(const CommandDeclaration&, std::string_view key);
nlohmann::json validatedArguments(const CommandDeclaration& command, const nlohmann::json& args,
                                  ArgumentNamer namer = nullptr);

// Fails with the command's missing-files text when fewer files are given than it reads.
void checkFileCount(const CommandDeclaration& command, std::size_t count);

}  // namespace tarnwick::worker
