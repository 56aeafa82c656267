// Writes the worker's compiled table of declared commands from worker/commands.json, so that
// no process parses the table when it starts.
//   generate_command_table <commands.json> <out.cpp>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

std::string literal(const Json& value) { return value.dump(-1, ' ', true); }

// A missing bound becomes std::nullopt, which keeps "no limit" apart from a limit of 0: {"min": 0}
// gives std::optional<double>(0).
std::string number(const Json& spec, const char* key) {
  return spec.contains(key) ? "std::optional<double>(" + literal(spec[key]) + ")" : "std::nullopt";
}

// The T in these names is the alias main writes at the top of the generated function. An unknown
// type throws, which main turns into exit code 1.
const char* typeName(const std::string& type) {
  if (type == "integer") return "T::Integer";
  if (type == "number") return "T::Number";
  if (type == "boolean") return "T::Boolean";
  if (type == "string") return "T::String";
  throw std::runtime_error("unknown argument type " + type);
}

// Builds one positional initialiser, so the order of the values must follow ArgumentDeclaration.
// For "quality" with type integer, default 80, min 0 and max 100 it gives {"quality", T::Integer,
// false, json(80), std::optional<double>(0), std::optional<double>(100), false, {}}.
std::string argument(const std::string& name, const Json& spec) {
  std::ostringstream out;
  out << "{" << literal(Json(name)) << ", " << typeName(spec.at("type").get<std::string>()) << ", "
      << (spec.value("required", false) ? "true" : "false") << ", "
      << (spec.contains("default") ? "json(" + literal(spec["default"]) + ")" : "json()") << ", "
      << number(spec, "min") << ", " << number(spec, "max") << ", "
      << (spec.value("aboveMin", false) ? "true" : "false") << ", {";
  if (spec.contains("enum")) {
    // Each choice leaves a trailing comma, which C++ accepts in a braced list.
    for (const auto& choice : spec["enum"]) out << "json(" << literal(choice) << "), ";
  }
  out << "}}";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_command_table <commands.json> <out.cpp>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    // A file that could not be opened gives the parser no input, so it throws here and ends in
    // exit code 1. The ordered JSON type keeps commands and arguments in the order of the source
    // file.
    const Json table = Json::parse(in);
    // The whole text is built in memory first, so a bad table throws before the output file is
    // truncated.
    std::ostringstream out;
    out << "// Generated from worker/commands.json by worker/generate_command_table.cpp.\n"
        << "#include \"worker/command_declarations.h\"\n\n"
        << "namespace tarnwick::worker {\n\n"
        << "const std::vector<CommandDeclaration>& commandDeclarations() {\n"
        << "  using T = ArgumentDeclaration::Type;\n"
        << "  using nlohmann::json;\n"
        << "  static const std::vector<CommandDeclaration> table = {\n";
    for (const auto& [feature, group] : table.at("features").items()) {
      for (const auto& c : group.at("commands")) {
        const Json& files = c.at("files");
        out << "      {" << literal(c.at("name")) << ", " << literal(Json(feature)) << ", "
            << files.value("min", 0) << ", "
            << (files.contains("max") ? "std::optional<std::size_t>(" + literal(files["max"]) + ")"
                                      : std::string("std::nullopt"))
            << ", " << literal(Json(files.value("missing", std::string()))) << ", {\n";
        for (const auto& [name, spec] : c.at("args").items()) {
          out << "          " << argument(name, spec) << ",\n";
        }
        out << "      }},\n";
      }
    }
    out << "  };\n  return table;\n}\n\n}  // namespace tarnwick::worker\n";
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    // A failed open also leaves the stream in a failed state, so this one test covers both opening
    // and writing.
    if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "generate_command_table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
