// Writes the worker's compiled table of declared commands from worker/commands.json, so that
// no process parses the table when it starts, and the handlers' typed interface: an argument
// struct per command and one handler class per feature with a method per command.
//   generate_command_table <commands.json> <out.cpp> <command_handlers.h> <failure_kind.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

std::string literal(const Json& value) { return value.dump(-1, ' ', true); }

// A missing bound becomes std::nullopt rather than 0, so "min": 0 still yields
// std::optional<double>(0) and remains a real limit.
std::string number(const Json& spec, const char* key) {
  return spec.contains(key) ? "std::optional<double>(" + literal(spec[key]) + ")" : "std::nullopt";
}

// The T in the returned text is the alias that main writes at the top of commandDeclarations(), so
// the result compiles only inside that function.
const char* typeName(const std::string& type) {
  if (type == "integer") return "T::Integer";
  if (type == "number") return "T::Number";
  if (type == "boolean") return "T::Boolean";
  if (type == "string") return "T::String";
  throw std::runtime_error("unknown argument type " + type);
}

// Builds one positional initializer, so the order here must follow the fields of
// ArgumentDeclaration. A required integer "page" with "min": 1 gives {"page", T::Integer, true,
// json(), std::optional<double>(1), std::nullopt, false, {}}.
std::string argument(const std::string& name, const Json& spec) {
  std::ostringstream out;
  out << "{" << literal(Json(name)) << ", " << typeName(spec.at("type").get<std::string>()) << ", "
      << (spec.value("required", false) ? "true" : "false") << ", "
      << (spec.contains("default") ? "json(" + literal(spec["default"]) + ")" : "json()") << ", "
      << number(spec, "min") << ", " << number(spec, "max") << ", "
      << (spec.value("aboveMin", false) ? "true" : "false") << ", {";
  // Choices are wrapped in json() and so keep their JSON type: 90 stays a number and "90" a
  // string. The comma left after the last one is legal in a braced list.
  if (spec.contains("enum")) {
    for (const auto& choice : spec["enum"]) out << "json(" << literal(choice) << "), ";
  }
  out << "}}";
  return out.str();
}

// Gives "" both for a missing key and for a value that is not a string, so the field it fills has
// an initializer either way.
std::string text(const Json& spec, const char* key) {
  return literal(Json(spec.contains(key) && spec[key].is_string() ? spec[key].get<std::string>()
                                                                  : std::string()));
}

// Each capital gets its own hyphen: stripMetadata becomes --strip-metadata, but maxDPI would
// become --max-d-p-i. Such a name needs an "option" entry of its own.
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

// "required" fills two fields: a string goes to the text field and leaves the boolean false, while
// true does the reverse. The boolean is found by comparing Json values because converting a string
// to bool would throw. A default counts only when it is written as null; a missing one gives
// false.
std::string cliOption(const std::string& option, const std::string& argument, const char* kind,
                      const Json& spec) {
  std::ostringstream out;
  out << "{" << literal(Json(option)) << ", " << literal(Json(argument))
      << ", CliOption::Kind::" << kind << ", " << text(spec, "valueName") << ", "
      << text(spec, "help") << ", "
      << (spec.contains("required") && spec["required"].is_string() ? text(spec, "required")
                                                                    : "\"\"")
      << ", " << (spec.value("required", Json(false)) == Json(true) ? "true" : "false") << ", "
      << (spec.contains("default") && spec["default"].is_null() ? "true" : "false") << ", "
      << (spec.value("optional", false) ? "true" : "false") << ", {";
  if (spec.contains("choices")) {
    for (const auto& choice : spec["choices"]) out << literal(choice) << ", ";
  }
  out << "}}";
  return out.str();
}

// The command's subcommand of tarnwick-cli: its options from the arguments (kebab-case
// unless renamed; a boolean is a flag), then the options its hooks read.
std::string cliDeclaration(const Json& c) {
  // Empty braces value-initialize the last field of the command's entry, so a command without a
  // "cli" object still has a complete initializer.
  if (!c.contains("cli")) return "{}";
  const Json& cli = c["cli"];
  const Json& files = c.at("files");
  const Json counts = cli.value("files", Json::object());
  const Json renames = cli.value("options", Json::object());
  std::ostringstream out;
  // The subcommand's own "files" limits win over the command's: with a command minimum of 1 and a
  // cli minimum of 2, the option table gets 2. With neither, it is 0.
  out << "{" << literal(cli.at("name")) << ", " << text(cli, "summary") << ", "
      << text(cli, "about") << ", " << counts.value("min", files.value("min", 0)) << ", ";
  // Tests for the key, not for a value, so that an explicit null in the cli limits lifts the
  // command's maximum: {"max": null} over a command maximum of 10 gives std::nullopt.
  const Json max = counts.contains("max") ? counts["max"] : files.value("max", Json());
  out << (max.is_null() ? std::string("std::nullopt")
                        : "std::optional<std::size_t>(" + literal(max) + ")")
      << ", {\n";
  for (const auto& [name, spec] : c.at("args").items()) {
    // A null entry under the cli "options" leaves the argument out of the subcommand; its
    // declaration in the table is unaffected.
    if (renames.contains(name) && renames[name].is_null()) continue;
    // Option details such as help, choices and required come from this entry alone, not from the
    // argument's spec. An argument required by the table is therefore not marked required on its
    // option unless the entry says so too.
    const Json own = renames.value(name, Json::object());
    const bool boolean = spec.at("type") == "boolean";
    const char* kind = !boolean ? "Value" : own.value("inverse", false) ? "InverseFlag" : "Flag";
    out << "              " << cliOption(own.value("option", kebab(name)), name, kind, own)
        << ",\n";
  }
  // Extra options belong to no argument, hence the empty argument name. Having a "valueName" is
  // what makes one take a value; otherwise it is a flag.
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

// A command that does not state its outputs has one. An unknown word throws, which ends the run
// before main has written a file.
const char* outputsName(const Json& c) {
  const std::string outputs = c.value("outputs", "one");
  if (outputs == "none") return "Outputs::None";
  if (outputs == "perFile") return "Outputs::PerFile";
  if (outputs == "one") return "Outputs::One";
  throw std::runtime_error("unknown outputs " + outputs);
}

// Changes the first letter only, so cropImage becomes CropImage. The cast matters because
// std::toupper is undefined for negative char values.
std::string pascal(std::string name) {
  if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Accepts the same four type names as typeName; a new type has to be added to both, or one of the
// two outputs throws.
const char* cppType(const std::string& type) {
  if (type == "integer") return "int";
  if (type == "number") return "double";
  if (type == "boolean") return "bool";
  if (type == "string") return "std::string";
  throw std::runtime_error("unknown argument type " + type);
}

// Present after the table's check: required, or given a default.
bool alwaysPresent(const Json& spec) {
  return spec.value("required", false) || spec.contains("default");
}

// For each feature the structs come first, then the class whose methods take them, then the
// function that registers those methods, so every name is declared before its use.
std::string handlersHeader(const Json& table) {
  std::ostringstream out;
  out << "#pragma once\n"
      << "// Generated from worker/commands.json by worker/generate_command_table.cpp.\n"
      << "// Each command's arguments as a struct (checked against the table, defaults filled in)\n"
      << "// and each feature's handlers as a class with one method per command: a handler left\n"
      << "// out or an argument misspelled does not compile.\n"
      << "#include <optional>\n#include <string>\n\n#include <nlohmann/json.hpp>\n\n"
      << "#include \"worker/command_table.h\"\n\n"
      << "namespace tarnwick::worker {\n";
  for (const auto& [feature, group] : table.at("features").items()) {
    for (const auto& c : group.at("commands")) {
      // The struct is named after "call" and sits directly in the namespace, so "call" must be
      // unique across features as well as within one.
      const std::string type = pascal(c.at("call").get<std::string>()) + "Args";
      out << "\n// " << c.at("name").get<std::string>() << "\nstruct " << type << " {\n";
      for (const auto& [name, spec] : c.at("args").items()) {
        const std::string t = cppType(spec.at("type"));
        if (alwaysPresent(spec)) {
          out << "  " << t << " " << name;
          if (spec.contains("default")) out << " = " << literal(spec["default"]);
          out << ";\n";
        } else {
          out << "  std::optional<" << t << "> " << name << ";\n";
        }
      }
      out << "  static " << type << " from(const nlohmann::json& args) {\n    " << type
          << " out;\n";
      for (const auto& [name, spec] : c.at("args").items()) {
        const std::string t = cppType(spec.at("type"));
        const std::string key = literal(Json(name));
        if (alwaysPresent(spec)) {
          // Reads with at(), which throws when the key is absent: from() relies on the defaults
          // having been filled into the arguments beforehand.
          out << "    out." << name << " = args.at(" << key << ").get<" << t << ">();\n";
        } else {
          // An absent key and an explicit null both leave the optional empty, so a handler cannot
          // tell them apart.
          out << "    if (auto it = args.find(" << key
              << "); it != args.end() && !it->is_null()) out." << name << " = it->get<" << t
              << ">();\n";
        }
      }
      out << "    return out;\n  }\n};\n";
    }
    const std::string handlers = pascal(feature) + "CommandHandlers";
    out << "\nclass " << handlers << " {\n public:\n  virtual ~" << handlers << "() = default;\n";
    for (const auto& c : group.at("commands")) {
      const std::string call = c.at("call");
      out << "  virtual CommandResult " << call << "(const " << pascal(call)
          << "Args& args, CommandCall& call) = 0;\n";
    }
    // The generated lambdas capture the handlers by reference, so the handler object must outlive
    // the table it is added to.
    out << "};\n\n// Adds every command of the feature to the table, each to its method.\n"
        << "inline void add" << pascal(feature) << "Commands(CommandTable& table, " << handlers
        << "& handlers) {\n";
    for (const auto& c : group.at("commands")) {
      const std::string call = c.at("call");
      out << "  table.add(" << literal(c.at("name")) << ", [&handlers](CommandCall& call) {\n"
          << "    return handlers." << call << "(" << pascal(call)
          << "Args::from(call.args), call);\n  });\n";
    }
    out << "}\n";
  }
  out << "\n}  // namespace tarnwick::worker\n";
  return out.str();
}

// The enum, both name lookups and the retry rule are generated from the same "failures" object, so
// they cannot drift apart. The order of its keys sets the enumerators' numeric values.
std::string failureKindsHeader(const Json& table) {
  std::ostringstream out;
  out << "#pragma once\n"
      << "// Generated from worker/commands.json (\"failures\") by "
         "worker/generate_command_table.cpp.\n"
      << "// The kinds of failure a call carries to its caller, with their names on the wire.\n"
      << "#include <optional>\n#include <string_view>\n\n"
      << "namespace tarnwick::worker {\n\nenum class FailureKind {";
  const Json& failures = table.at("failures");
  for (const auto& [name, _] : failures.items()) out << " " << pascal(name) << ",";
  out << " };\n\ninline constexpr std::string_view failureKindName(FailureKind kind) {\n"
      << "  switch (kind) {\n";
  for (const auto& [name, _] : failures.items()) {
    out << "    case FailureKind::" << pascal(name) << ":\n      return " << literal(Json(name))
        << ";\n";
  }
  // The empty name is reached only by a value outside the enumerators, since the switch has a case
  // for each.
  out << "  }\n  return {};\n}\n\n"
      << "inline std::optional<FailureKind> failureKindNamed(std::string_view name) {\n";
  for (const auto& [name, _] : failures.items()) {
    out << "  if (name == " << literal(Json(name)) << ") return FailureKind::" << pascal(name)
        << ";\n";
  }
  // Starting from false keeps the expression valid when no kind has "retry"; each one that does
  // appends an || term.
  out << "  return std::nullopt;\n}\n\n"
      << "// Whether the same call may succeed when tried again.\n"
      << "inline constexpr bool retryMayHelp(FailureKind kind) {\n  return false";
  for (const auto& [name, spec] : failures.items()) {
    if (spec.value("retry", false)) out << " || kind == FailureKind::" << pascal(name);
  }
  out << ";\n}\n\n}  // namespace tarnwick::worker\n";
  return out.str();
}

void writeFile(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Flushing before the check brings out errors on text still in the buffer. A file that could not
  // be opened fails here too.
  if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: generate_command_table <commands.json> <out.cpp> <command_handlers.h> "
                 "<failure_kind.h>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    // The stream is not checked first: a file that cannot be opened surfaces as a parse error. The
    // ordered Json type keeps the file's order, so the generated tables follow it.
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
    // The headers are built only after this write, so an error in either of them leaves the new
    // table already on disk and exits with 1.
    writeFile(argv[2], out.str());
    writeFile(argv[3], handlersHeader(table));
    writeFile(argv[4], failureKindsHeader(table));
  } catch (const std::exception& e) {
    std::cerr << "generate_command_table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
