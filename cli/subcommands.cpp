/*
 * Builds the command line from the command declarations: the same option entries give the help
 * text, the parser's rules and the JSON arguments of a call. A run parses the words, maps options
 * to arguments, lets hooks change the call, validates it, then hands it to a hook's runner or to
 * the standard one. The standard runner sends per-file commands in batches and other commands as
 * one call, then prints an answer or writes outputs. Failures travel as exceptions, except that
 * with several inputs a per-file command reports each bad file and goes on.
 */
#include "cli/subcommands.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "cli/cli_hooks.h"
#include "cli/cli_session.h"
#include "cli/cli_support.h"
#include "worker/frame.h"

namespace tarnwick::cli {
namespace {

using nlohmann::json;
using worker::ArgumentDeclaration;
using worker::CliOption;
using worker::CommandDeclaration;

// Each call sends its files open (one descriptor each), which one frame limits.
constexpr std::size_t kFilesPerCall = worker::kMaxFrameDescriptors;

// Default stream formatting drops trailing zeros and keeps six significant digits: 90.0 gives "90"
// and 0.25 gives "0.25".
std::string shortest(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// A choice is expected to be text or a number; for other JSON types get<double> throws.
std::string choiceText(const json& choice) {
  return choice.is_string() ? choice.get<std::string>() : shortest(choice.get<double>());
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
  return out;
}

// The option's own list replaces the argument's instead of adding to it. The argument may be null,
// as it is for an option that only a hook reads; the list is then empty unless the option has its
// own.
std::vector<std::string> choicesOf(const CliOption& option, const ArgumentDeclaration* argument) {
  if (!option.choices.empty()) return option.choices;
  std::vector<std::string> out;
  if (argument) {
    for (const auto& choice : argument->choices) out.push_back(choiceText(choice));
  }
  return out;
}

// The first match wins: an explicit name, a short list such as "a|b", "N" for a type other than
// text, then the option in capitals, so "--size" gives "SIZE". That last step cuts two characters
// and so relies on the leading "--".
std::string valueName(const CliOption& option, const ArgumentDeclaration* argument) {
  if (!option.valueName.empty()) return option.valueName;
  const auto choices = choicesOf(option, argument);
  if (!choices.empty() && choices.size() <= 6) return joined(choices, "|");
  if (argument && argument->type != ArgumentDeclaration::Type::String) return "N";
  std::string name = option.option.substr(2);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return name;
}

// "whole number 0 to 100, default 90"
std::string optionDescription(const CliOption& option, const ArgumentDeclaration* argument) {
  std::vector<std::string> parts;
  if (!option.help.empty()) parts.push_back(option.help);
  if (argument && option.kind == CliOption::Kind::Value) {
    const auto choices = choicesOf(option, argument);
    // Longer lists are spelled out here because valueName shows at most six choices; the two
    // limits must stay equal, or a list would appear twice or not at all.
    if (choices.size() > 6) parts.push_back("one of " + joined(choices, ", "));
    if (argument->min || argument->max) {
      std::string range =
          argument->type == ArgumentDeclaration::Type::Integer ? "whole number " : "";
      if (argument->aboveMin) range += "above ";
      range += shortest(argument->min.value_or(0)) + " to " + shortest(argument->max.value_or(0));
      parts.push_back(range);
    }
    // The option can lift the argument's requirement with optional, or add one of its own with
    // required. A default is mentioned only when neither makes the option required.
    if ((argument->required && !option.optional) || option.required) {
      parts.push_back("required");
    } else if (!option.noDefault && !argument->fallback.is_null()) {
      const json& fallback = argument->fallback;
      const std::string text = fallback.is_string()   ? fallback.get<std::string>()
                               : fallback.is_number() ? shortest(fallback.get<double>())
                                                      : fallback.dump();
      if (!text.empty()) parts.push_back("default " + text);
    }
  }
  // Outside the block above because a flag, or an option without a declared argument, can carry
  // requiredText too.
  if (!option.requiredText.empty()) parts.push_back("required");
  return joined(parts, "; ");
}

// The caller must already have brought the first line to the indent column; only continuation
// lines are indented here. Runs of white space in the text collapse to one space.
void wrapInto(std::ostream& out, const std::string& text, std::size_t indent, std::size_t width) {
  std::istringstream words(text);
  std::string word;
  std::size_t column = indent;
  bool first = true;
  while (words >> word) {
    // With width 88 and column 80, a 7-letter word still fits (80 + 1 + 7 = 88) and an 8-letter
    // one moves down. A word wider than the line is written whole, since the first word on a line
    // is never broken off.
    if (!first && column + 1 + word.size() > width) {
      out << "\n" << std::string(indent, ' ');
      column = indent;
      first = true;
    }
    if (!first) {
      out << ' ';
      ++column;
    }
    out << word;
    column += word.size();
    first = false;
  }
  out << "\n";
}

std::string usageLine(const CommandDeclaration& command) {
  const auto& cli = command.cli;
  std::string line = "usage: tarnwick-cli " + cli.name;
  for (const auto& option : cli.options) {
    const ArgumentDeclaration* argument = command.argument(option.argument);
    // Must agree with the tests in optionDescription and argumentsOf, or the usage line would put
    // brackets round an option that the run insists on.
    const bool required = !option.requiredText.empty() || option.required ||
                          (argument && argument->required && !option.optional);
    std::string text = option.option;
    if (option.kind == CliOption::Kind::Value) text += " " + valueName(option, argument);
    line += " " + (required ? text : "[" + text + "]");
  }
  // No maximum becomes the largest size_t, which cannot be mistaken for the single-input case. The
  // order of the tests matters: a minimum of 0 wins even when the maximum is 1.
  const std::size_t max = cli.maxInputs.value_or(std::size_t(-1));
  line += cli.minInputs == 0   ? " [IN...]"
          : max == 1           ? " IN"
          : cli.minInputs >= 2 ? " IN IN..."
                               : " IN...";
  if (command.outputs != worker::Outputs::None) line += " -o OUT";
  return line;
}

// The option's own name where the message names an argument.
std::string optionNamer(const CommandDeclaration& command, std::string_view key) {
  for (const auto& option : command.cli.options) {
    if (option.argument == key) return option.option;
  }
  return "\"" + std::string(key) + "\"";
}

// Tells the parser which options take a following value. Flag and InverseFlag both go among the
// flags, as they differ only in the value argumentsOf stores. Without a declared maximum the spec
// keeps its own default.
OptionSpec optionSpec(const CommandDeclaration& command) {
  OptionSpec spec;
  for (const auto& option : command.cli.options) {
    (option.kind == CliOption::Kind::Value ? spec.valueOptions : spec.flagOptions)
        .push_back(option.option);
  }
  spec.needsOutput = command.outputs != worker::Outputs::None;
  spec.minInputs = command.cli.minInputs;
  if (command.cli.maxInputs) spec.maxInputs = *command.cli.maxInputs;
  return spec;
}

// The option must have been given a value, because the optional is dereferenced unchecked;
// argumentsOf tests that first.
json optionValue(const CliOption& option, const ArgumentDeclaration& argument, const Arguments& a) {
  const std::string given = *a.value(option.option);
  const auto choices = choicesOf(option, &argument);
  // Only a list on the option itself is enforced here. The argument's own choices are not compared
  // at this point; the value goes on to validatedArguments.
  if (!option.choices.empty() &&
      std::find(choices.begin(), choices.end(), given) == choices.end()) {
    throw UsageError(option.option + " must be one of " + joined(choices, ", "));
  }
  switch (argument.type) {
    case ArgumentDeclaration::Type::Integer:
      return a.integer(option.option, 0);
    case ArgumentDeclaration::Type::Number:
      return a.number(option.option, 0);
    case ArgumentDeclaration::Type::Boolean:
      return given == "true";
    case ArgumentDeclaration::Type::String:
      break;
  }
  return given;
}

// The call's arguments from the options that map one to one.
json argumentsOf(const CommandDeclaration& command, const Arguments& a) {
  json args = json::object();
  for (const auto& option : command.cli.options) {
    // Tested before the argument lookup, so it also covers options that only a hook reads.
    if (!option.requiredText.empty() && !a.has(option.option))
      throw UsageError(option.requiredText);
    const ArgumentDeclaration* argument = command.argument(option.argument);
    if (!argument) continue;  // a hook's
    if (option.required && !a.has(option.option)) throw UsageError(option.option + " is required");
    switch (option.kind) {
      case CliOption::Kind::Value:
        // An option that was not given leaves its key out, so validation can tell it from one that
        // was set.
        if (a.value(option.option)) args[argument->name] = optionValue(option, *argument, a);
        break;
      case CliOption::Kind::Flag:
        if (a.has(option.option)) args[argument->name] = true;
        break;
      case CliOption::Kind::InverseFlag:
        // Giving the option switches the argument off; leaving it out sends nothing rather than
        // true.
        if (a.has(option.option)) args[argument->name] = false;
        break;
    }
  }
  return args;
}

// A command over several files runs as one call per batch of files, on the worker's cores;
// a file that cannot be read or processed gets its own error line, the others are written,
// and the status is 1 when any failed.
int eachInput(const CliCall& call) {
  const Arguments& a = call.arguments;
  const std::string& name = call.command.name;
  // Checked before any file is read, so a wrong number of outputs stops the run with nothing
  // written.
  requireOutputCount(a.output, a.inputs.size());
  // A single input has no error line of its own here: an exception goes straight to the caller.
  if (a.inputs.size() == 1) {
    runCommand(name, call.args, readInputFiles(a), a.output);
    return kExitDone;
  }
  bool failed = false;
  auto reportFailure = [&](const std::string& line) {
    std::cerr << "error: " << line << "\n";
    failed = true;
  };
  // If the limit were 4, ten inputs would go as batches of 4, 4 and 2. Each batch is written
  // before the next is read, so earlier outputs remain if a later call throws.
  for (std::size_t first = 0; first < a.inputs.size(); first += kFilesPerCall) {
    const std::size_t end = std::min(a.inputs.size(), first + kFilesPerCall);
    std::vector<worker::InputFile> files;
    // Unreadable inputs shift the numbering: if the second of three fails, this holds {0, 2}, and
    // a failure the worker reports for file 1 belongs to input 2.
    std::vector<std::size_t> given;  // each file's place among the inputs
    for (std::size_t i = first; i < end; ++i) {
      try {
        files.push_back(readInputFile(a.inputs[i]));
        given.push_back(i);
      } catch (const std::runtime_error& e) {
        reportFailure(e.what());
      }
    }
    // Every file of this batch was unreadable and already reported, so there is nothing to send.
    if (files.empty()) continue;
    worker::CommandResult result = callCommand(name, call.args, std::move(files));
    // Copied out before writeResult takes the result by move.
    const json failures = result.result.value("failures", json::array());
    writeResult(a.output, std::move(result));
    // Each failed input as it was given ("photos/a.png", not "a.png").
    for (const auto& failure : failures) {
      // A missing index defaults to one past the end, which fails the next test and falls back to
      // the name in the failure entry.
      const std::size_t file = failure.value("file", given.size());
      const std::string input =
          file < given.size() ? a.inputs[given[file]] : failure.value("name", std::string());
      reportFailure(input + ": " + failure.value("error", std::string()));
    }
  }
  return failed ? kExitFailed : kExitDone;
}

int standardRun(CliCall& call) {
  const CommandDeclaration& command = call.command;
  if (command.outputs == worker::Outputs::PerFile) return eachInput(call);
  // Files that a hook placed in the call take precedence; the inputs are then not read here.
  worker::CommandResult r = callCommand(command.name, call.args,
                                        call.files ? *call.files : readInputFiles(call.arguments));
  if (command.outputs == worker::Outputs::None) {
    const std::string& field = command.cli.answer;
    // Without an answer field the whole result is printed. With one, the JSON form keeps the
    // field's name while the text form shows only its value, null if the result lacks it.
    if (field.empty()) {
      reportAnswer(r.result, r.result.dump());
    } else {
      const json value = r.result.value(field, json());
      reportAnswer(json{{field, value}}, value.dump());
    }
    return kExitDone;
  }
  // A result without this key counts as smaller, so only a command that reports false stops here.
  if (!r.result.value("smaller", true)) {
    // Recorded before the throw, so the session still holds the sizes although no file is written.
    session().results.push_back(r.result);
    throw NothingWritten("nothing written: the compressed file would be " +
                         std::to_string(r.result.value("compressedSize", std::uint64_t(0))) +
                         " bytes, not smaller than " +
                         std::to_string(r.result.value("originalSize", std::uint64_t(0))));
  }
  // Inputs a command left out (a collage's unreadable images) are told, not failed.
  const json skipped = r.result.value("skipped", json::array());
  // Moves the result away, which is why the skipped names were copied first.
  writeResult(call.arguments.output, std::move(r));
  for (const auto& name : skipped) {
    if (name.is_string())
      reportNote("left out " + name.get<std::string>() + ": it could not be read");
  }
  return kExitDone;
}

}  // namespace

// The pointers refer to the declarations themselves and own nothing. An entry without a
// command-line name is left out.
std::vector<const CommandDeclaration*> subcommands() {
  std::vector<const CommandDeclaration*> out;
  for (const auto& d : worker::commandDeclarations()) {
    if (!d.cli.name.empty()) out.push_back(&d);
  }
  return out;
}

// Needs an exact match and returns null for an unknown name.
const CommandDeclaration* findSubcommand(std::string_view name) {
  for (const auto* d : subcommands()) {
    if (d->cli.name == name) return d;
  }
  return nullptr;
}

std::string subcommandHelp(const CommandDeclaration& command) {
  std::ostringstream out;
  wrapInto(out, usageLine(command), 6, 88);
  out << "\n";
  if (!command.cli.about.empty()) {
    wrapInto(out, command.cli.about, 0, 88);
    out << "\n";
  }
  if (!command.cli.options.empty()) out << "Options:\n";
  for (const auto& option : command.cli.options) {
    const ArgumentDeclaration* argument = command.argument(option.argument);
    std::string left = "  " + option.option;
    if (option.kind == CliOption::Kind::Value) left += " " + valueName(option, argument);
    const std::string description = optionDescription(option, argument);
    out << left;
    if (description.empty()) {
      out << "\n";
      continue;
    }
    // Descriptions start at column 24 with at least two spaces before them: a left part of 22
    // characters stays on the line, one of 23 sends its description to the next.
    if (left.size() + 2 > 24) {
      out << "\n" << std::string(24, ' ');
    } else {
      out << std::string(24 - left.size(), ' ');
    }
    wrapInto(out, description, 24, 88);
  }
  return out.str();
}

// The order is fixed: parse, map options to arguments, prepare hooks, validate, run. Hooks prepare
// before validation so that the arguments they set are checked as well.
int runSubcommand(const CommandDeclaration& command, const std::vector<std::string>& args) {
  CliCall call{command, parseArguments(args, optionSpec(command)), json::object(), std::nullopt};
  call.args = argumentsOf(command, call.arguments);
  const CliHook* runner = nullptr;
  for (const auto& name : command.cli.hooks) {
    const CliHook& hook = cliHook(name);
    if (hook.prepare) hook.prepare(call);
    // All hooks get to prepare, but only one runs: the last in the list that has a run function
    // replaces standardRun.
    if (hook.run) runner = &hook;
  }
  // Every bad value is a usage error found before a file is read.
  try {
    call.args = worker::validatedArguments(command, call.args, optionNamer);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  return runner ? runner->run(call) : standardRun(call);
}

}  // namespace tarnwick::cli
