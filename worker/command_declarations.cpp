/*
 * Looks commands up in the declared table and turns a call's raw JSON arguments into checked ones.
 * validatedArguments first refuses unknown keys, then walks the declared arguments in order,
 * putting each given value through type, range and choice checks and filling in fallbacks for the
 * others. Failures are thrown as std::invalid_argument, and those about one argument take its name
 * from a per-thread namer that is set only while validatedArguments runs. checkFileCount stands
 * apart and looks only at the number of files.
 */
#include "worker/command_declarations.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace tarnwick::worker {
namespace {

using nlohmann::json;
using Type = ArgumentDeclaration::Type;

// %.10g drops trailing zeros, so 1000.0 reads "1000" and 0.50 reads "0.5"; ten digits with sign
// and exponent fit the buffer.
std::string shortest(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Set for the duration of one validatedArguments call.
thread_local ArgumentNamer currentNamer = nullptr;
thread_local const CommandDeclaration* currentCommand = nullptr;

std::invalid_argument badArgument(std::string_view key, std::string_view problem) {
  const std::string named = currentNamer && currentCommand ? currentNamer(*currentCommand, key)
                                                           : "\"" + std::string(key) + "\"";
  return std::invalid_argument(named + " " + std::string(problem));
}

// The destructor also runs when a check throws, so the pointer to the command never outlives the
// call. Scopes must not nest on one thread: the inner one would clear the outer one's namer.
struct NamerScope {
  NamerScope(ArgumentNamer namer, const CommandDeclaration& command) {
    currentNamer = namer;
    currentCommand = &command;
  }
  ~NamerScope() {
    currentNamer = nullptr;
    currentCommand = nullptr;
  }
  NamerScope(const NamerScope&) = delete;
  NamerScope& operator=(const NamerScope&) = delete;
};

// A choice that is not a string must be a number, because get<double>() throws a JSON type error
// for other values.
std::string choiceText(const json& choice) {
  return choice.is_string() ? choice.get<std::string>() : shortest(choice.get<double>());
}

// "must be a, b or c"
std::string choicesText(const std::vector<json>& choices) {
  std::string text = "must be ";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choiceText(choices[i]);
  }
  return text;
}

// A missing bound counts as one billion in its direction, so with only min 1 declared the text is
// "must be between 1 and 1000000000". NaN and infinities fail whatever the bounds.
void checkRange(const ArgumentDeclaration& a, double v) {
  const double min = a.min.value_or(-1e9);
  const double max = a.max.value_or(1e9);
  const bool inside = std::isfinite(v) && (a.aboveMin ? v > min : v >= min) && v <= max;
  if (inside) return;
  if (!a.min && !a.max) throw badArgument(a.name, "is out of range");
  throw badArgument(
      a.name, a.aboveMin ? "must be more than " + shortest(min) + " and at most " + shortest(max)
                         : "must be between " + shortest(min) + " and " + shortest(max));
}

json validatedValue(const ArgumentDeclaration& a, const json& v) {
  json value;
  switch (a.type) {
    case Type::Integer:
    case Type::Number: {
      if (!v.is_number()) throw badArgument(a.name, "must be a number");
      const double d = v.get<double>();
      checkRange(a, d);
      // The range is checked before the fraction is cut off, so 2.7 becomes 2. The default bounds
      // fit an int; declared ones have to as well, as the cast does not check.
      value = a.type == Type::Integer ? json(static_cast<int>(std::trunc(d))) : json(d);
      break;
    }
    case Type::Boolean:
      if (!v.is_boolean()) throw badArgument(a.name, "must be true or false");
      value = v;
      break;
    case Type::String:
      if (!v.is_string()) throw badArgument(a.name, "must be a text");
      value = v;
      break;
  }
  if (!a.choices.empty()) {
    bool listed = false;
    for (const auto& choice : a.choices) {
      // Numbers compare by value, so a choice of 90 matches 90.0; an Integer has already been
      // truncated here, so 90.5 matches too.
      listed = listed || (choice.is_number() && value.is_number()
                              ? choice.get<double>() == value.get<double>()
                              : choice == value);
    }
    if (!listed) throw badArgument(a.name, choicesText(a.choices));
  }
  return value;
}

}  // namespace

// The result points into the table itself, and CommandTable::add keeps it in its handlers, so the
// table must stay in place.
const CommandDeclaration* findDeclaration(std::string_view name) {
  for (const auto& d : commandDeclarations()) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

std::vector<std::string> declaredCommandNames(std::string_view feature) {
  std::vector<std::string> names;
  for (const auto& d : commandDeclarations()) {
    if (feature.empty() || d.feature == feature) names.push_back(d.name);
  }
  return names;
}

const ArgumentDeclaration* CommandDeclaration::argument(std::string_view key) const {
  for (const auto& a : arguments) {
    if (a.name == key) return &a;
  }
  return nullptr;
}

json validatedArguments(const CommandDeclaration& command, const json& args, ArgumentNamer namer) {
  const NamerScope scope(namer, command);
  if (!args.is_null() && !args.is_object()) {
    throw std::invalid_argument("The arguments of " + command.name + " must be an object");
  }
  json out = json::object();
  if (args.is_object()) {
    for (const auto& [key, _] : args.items()) {
      if (key == "onProgress") continue;
      bool declared = false;
      for (const auto& a : command.arguments) declared = declared || a.name == key;
      if (!declared) throw badArgument(key, "is not an argument of " + command.name);
    }
  }
  for (const auto& a : command.arguments) {
    const json* given = nullptr;
    if (args.is_object()) {
      // An explicit null counts as not given: it takes the fallback, or fails if the argument is
      // required.
      if (auto it = args.find(a.name); it != args.end() && !it->is_null()) given = &*it;
    }
    if (given) {
      out[a.name] = validatedValue(a, *given);
    } else if (a.required) {
      throw badArgument(a.name, "is required");
    } else if (!a.fallback.is_null()) {
      // The fallback is copied without going through validatedValue. An optional argument that has
      // none stays absent from the result.
      out[a.name] = a.fallback;
    }
  }
  return out;
}

void checkFileCount(const CommandDeclaration& command, std::size_t count) {
  if (count < command.minFiles) {
    throw std::invalid_argument(command.missingFiles.empty()
                                    ? command.name + " needs " + std::to_string(command.minFiles) +
                                          " files"
                                    : command.missingFiles);
  }
}

}  // namespace tarnwick::worker
