#include "tools/frontend_tables/command_api.h"

#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "worker/command_declarations.h"

namespace tarnwick::tables {
namespace {

using Json = nlohmann::ordered_json;

std::string pascal(std::string name) {
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::string literal(const Json& value) { return value.dump(); }

std::string argumentType(const Json& argument) {
  if (argument.contains("enum")) {
    std::string out;
    for (const auto& choice : argument["enum"]) out += (out.empty() ? "" : " | ") + literal(choice);
    return out;
  }
  const std::string type = argument.at("type").get<std::string>();
  if (type == "integer" || type == "number") return "number";
  if (type == "boolean") return "boolean";
  if (type == "string") return "string";
  throw std::runtime_error("unknown argument type " + type);
}

std::string argumentNote(const Json& argument) {
  std::string note;
  if (argument.at("type") == "integer") note += "integer";
  if (argument.contains("min") || argument.contains("max")) {
    note += std::string(note.empty() ? "" : ", ") +
            (argument.value("aboveMin", false) ? "above " : "") + literal(argument.value("min", Json())) +
            ".." + literal(argument.value("max", Json()));
  }
  if (argument.contains("default")) {
    note += std::string(note.empty() ? "" : ", ") + "default " + literal(argument["default"]);
  }
  return note;
}

void writeCommand(std::ostringstream& out, const Json& c) {
  const std::string call = c.at("call").get<std::string>();
  const std::string optionsType = pascal(call) + "Options";
  const Json& args = c.at("args");
  const Json& files = c.at("files");
  const bool oneFile = files.value("max", -1) == 1;
  const std::string result = c.value("result", std::string("Record<string, never>"));
  const std::string progress = c.value("progress", std::string("never"));
  bool anyRequired = false;

  if (!args.empty()) {
    out << "export type " << optionsType << " = {\n";
    for (const auto& [name, argument] : args.items()) {
      const bool required = argument.value("required", false);
      anyRequired = anyRequired || required;
      const std::string note = argumentNote(argument);
      if (!note.empty()) out << "  /** " << note << " */\n";
      out << "  " << name << (required ? ": " : "?: ") << argumentType(argument) << ";\n";
    }
    out << "};\n\n";
  }
  out << "/** " << c.at("summary").get<std::string>() << " */\n";
  out << "export function " << call << "(\n";
  out << (oneFile ? "  file: File,\n" : "  files: File[],\n");
  if (!args.empty()) out << "  options: " << optionsType << (anyRequired ? ",\n" : " = {},\n");
  out << "  call: ProcessingOptions<" << progress << "> = {},\n";
  out << "): Promise<ProcessingReply<" << result << ">> {\n";
  out << "  return runProcessing(" << literal(c.at("name")) << ", "
      << (args.empty() ? "{}" : "options") << ", " << (oneFile ? "[file]" : "files")
      << ", call);\n";
  out << "}\n\n";
}

std::string moduleText(const Json& feature) {
  std::ostringstream out;
  out << "// Generated from worker/commands.json by tools/frontend_tables; do not edit.\n"
      << "// The typed calls of the worker's commands: arguments as declared there, replies and\n"
      << "// progress payloads as the worker sends them.\n"
      << "import { runProcessing, type ProcessingOptions, type ProcessingReply } from "
         "\"../processing/runProcessing\";\n\n";
  if (feature.contains("types")) {
    for (const auto& [name, type] : feature["types"].items()) {
      out << "export type " << name << " = " << type.get<std::string>() << ";\n";
    }
    out << "\n";
  }
  for (const auto& c : feature.at("commands")) writeCommand(out, c);
  std::string text = out.str();
  text.pop_back();  // one newline at the end
  return text;
}

// The kinds a failed call carries, and which of them a second try may get past.
std::string failureKindsModule(const Json& failures) {
  std::ostringstream out;
  out << "// Generated from worker/commands.json by tools/frontend_tables; do not edit.\n"
      << "// The kinds of failure a processing call rejects with (HostError.kind).\n\n"
      << "export type FailureKind =";
  for (const auto& [name, spec] : failures.items()) out << "\n  | " << literal(Json(name));
  out << ";\n\nexport const FAILURE_KINDS: readonly FailureKind[] = [";
  bool first = true;
  for (const auto& [name, _] : failures.items()) {
    out << (first ? "" : ", ") << literal(Json(name));
    first = false;
  }
  out << "];\n\n/** Kinds where trying the same call again may succeed. */\n"
      << "export const RETRY_MAY_HELP: readonly FailureKind[] = [";
  first = true;
  for (const auto& [name, spec] : failures.items()) {
    if (!spec.value("retry", false)) continue;
    out << (first ? "" : ", ") << literal(Json(name));
    first = false;
  }
  out << "];\n";
  return out.str();
}

}  // namespace

std::map<std::string, std::string> commandApiModules() {
  const Json table = Json::parse(worker::commandTableText());
  std::map<std::string, std::string> modules;
  for (const auto& [_, feature] : table.at("features").items()) {
    modules[feature.at("module").get<std::string>() + ".ts"] = moduleText(feature);
  }
  modules["failureKinds.ts"] = failureKindsModule(table.at("failures"));
  return modules;
}

}  // namespace tarnwick::tables
