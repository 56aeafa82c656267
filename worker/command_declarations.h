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

struct CommandDeclaration {
  std::string name;
  std::string feature;  // "image" or "pdf"
  std::size_t minFiles = 0;
  std::optional<std::size_t> maxFiles;  // extra files are ignored
  std::string missingFiles;             // the text when fewer than minFiles are given
  std::vector<ArgumentDeclaration> arguments;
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
nlohmann::json validatedArguments(const CommandDeclaration& command, const nlohmann::json& args);

// Fails with the command's missing-files text when fewer files are given than it reads.
void checkFileCount(const CommandDeclaration& command, std::size_t count);

}  // namespace tarnwick::worker
