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

std::string number(const Json& spec, const char* key) {
  return spec.contains(key) ? "std::optional<double>(" + literal(spec[key]) + ")" : "std::nullopt";
}

const char* typeName(const std::string& type) {
  if (type == "integer") return "T::Integer";
  if (type == "number") return "T::Number";
  if (type == "boolean") return "T::Boolean";
  if (type == "string") return "T::String";
  throw std::runtime_error("unknown argument type " + type);
}

std::string argument(const std::string& name, const Json& spec) {
  std::ostringstream out;
  out << "{" << literal(Json(name)) << ", " << typeName(spec.at("type").get<std::string>()) << ", "
      << (spec.value("required", false) ? "true" : "false") << ", "
      << (spec.contains("default") ? "json(" + literal(spec["default"]) + ")" : "json()") << ", "
      << number(spec, "min") << ", " << number(spec, "max") << ", "
      << (spec.value("aboveMin", false) ? "true" : "false") << ", {";
  if (spec.contains("enum")) {
    for (const auto& choice : spec["enum"]) out << "json(" << literal(choice) << "), ";
  }
  out << "}}";
  return out.str();
}

std::string text(const Json& spec, const char* key) {
  return literal(Json(spec.contains(key) && spec[key].is_string() ? spec[key].get<std::string>()
                                                                  : std::string()));
}

std::string kebab(const std::string& name) {
  std::string out = "--";
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += char(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string cliOption(const std::string& option, const std::string& argument, const char* kind,
                      const Json& spec) {
  std::ostringstream out;
  out << "{" << literal(Json(option)) << ", " << literal(Json(argument))
      << ", CliOption::Kind::" << kind << ", " << text(spec, "valueName") << ", "
      << text(spec, "help") << ", "
      << (spec.contains("required") && spec["required"].is_string() ? text(spec, "required")
                                                                    : "\"\"")
      << ", " << (spec.value("required", Json(false)) == Json(true) ? "true" : "false") << ", "
      << (spec.contains("default") && spec["default"].is_null() ? "true" : "false") << ", {";
  if (spec.contains("choices")) {
    for (const auto& choice : spec["choices"]) out << literal(choice) << ", ";
  }
  out << "}}";
  return out.str();
}

// The command's subcommand of tarnwick-cli: its options from the arguments (kebab-case
// unless renamed; a boolean is a flag), then the options its hooks read.
std::string cliDeclaration(const Json& c) {
  if (!c.contains("cli")) return "{}";
  const Json& cli = c["cli"];
  const Json& files = c.at("files");
  const Json counts = cli.value("files", Json::object());
  const Json renames = cli.value("options", Json::object());
  std::ostringstream out;
  out << "{" << literal(cli.at("name")) << ", " << text(cli, "summary") << ", "
      << text(cli, "about") << ", " << counts.value("min", files.value("min", 0)) << ", ";
  const Json max = counts.contains("max") ? counts["max"] : files.value("max", Json());
  out << (max.is_null() ? std::string("std::nullopt")
                        : "std::optional<std::size_t>(" + literal(max) + ")")
      << ", {\n";
  for (const auto& [name, spec] : c.at("args").items()) {
    if (renames.contains(name) && renames[name].is_null()) continue;
    const Json own = renames.value(name, Json::object());
    const bool boolean = spec.at("type") == "boolean";
    const char* kind = !boolean ? "Value" : own.value("inverse", false) ? "InverseFlag" : "Flag";
    out << "              " << cliOption(own.value("option", kebab(name)), name, kind, own)
        << ",\n";
  }
  for (const auto& extra : cli.value("extra", Json::array())) {
    out << "              "
        << cliOption(extra.at("option"), "", extra.contains("valueName") ? "Value" : "Flag", extra)
        << ",\n";
  }
  out << "          }, {";
  for (const auto& hook : cli.value("hooks", Json::array())) out << literal(hook) << ", ";
  out << "}, " << text(cli, "answer") << "}";
  return out.str();
}

const char* outputsName(const Json& c) {
  const std::string outputs = c.value("outputs", "one");
  if (outputs == "none") return "Outputs::None";
  if (outputs == "perFile") return "Outputs::PerFile";
  if (outputs == "one") return "Outputs::One";
  throw std::runtime_error("unknown outputs " + outputs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_command_table <commands.json> <out.cpp>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    const Json table = Json::parse(in);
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
            << outputsName(c) << ", "
            << (c.value("lane", "main") == "quick" ? "Lane::Quick" : "Lane::Main") << ", "
            << files.value("min", 0) << ", "
            << (files.contains("max") ? "std::optional<std::size_t>(" + literal(files["max"]) + ")"
                                      : std::string("std::nullopt"))
            << ", " << literal(Json(files.value("missing", std::string()))) << ", {\n";
        for (const auto& [name, spec] : c.at("args").items()) {
          out << "          " << argument(name, spec) << ",\n";
        }
        out << "      }, " << cliDeclaration(c) << "},\n";
      }
    }
    out << "  };\n  return table;\n}\n\n}  // namespace tarnwick::worker\n";
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "generate_command_table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
