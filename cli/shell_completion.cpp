/*
 * Builds the bash and zsh completion scripts as text from the list that subcommands() returns, so
 * a new command or option shows up in both without a change here. Each script goes through that
 * list twice, once for the command names and once for every command's options. choices finds the
 * fixed values an option can take and serves both shells. Quoting differs: bash word lists of
 * options and values pass through quoted, zsh descriptions through a local escape function.
 */
#include "cli/shell_completion.h"

#include <sstream>

#include "cli/subcommands.h"
#include "core/image/formats.h"

namespace tarnwick::cli {
namespace {

using worker::CliOption;

// Offered by the bash script after each command, in front of its own options. The zsh script
// spells out its common options itself, so a change here must be made there too.
const char* kCommonOptions = "-o --output --json --quiet --timeout --help";

// Values an option takes from a fixed list ("--position" of watermark), else none.
std::string choices(const worker::CommandDeclaration& command, const CliOption& option) {
  // The first source with values wins: the option's own list, then the declared argument's, then,
  // for "format", the image formats that can be written.
  std::vector<std::string> list = option.choices;
  if (list.empty()) {
    if (const auto* argument = command.argument(option.argument)) {
      for (const auto& choice : argument->choices) {
        // Strings are taken bare, because dump() would put JSON quotes round them; a number such
        // as 90 becomes "90".
        list.push_back(choice.is_string() ? choice.get<std::string>() : choice.dump());
      }
    }
  }
  // An output format: those outputs can be written in.
  if (list.empty() && option.argument == "format") {
    for (const auto& format : image::editorFormats()) {
      if (format.writable) list.emplace_back(format.value);
    }
  }
  std::string out;
  for (const auto& c : list) out += (out.empty() ? "" : " ") + c;
  return out;
}

// A word for the shell's single quotes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added and
  // a new one opened: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string bashCompletion() {
  std::ostringstream out;
  out << "# bash completion for tarnwick-cli; generated from its command table.\n"
      << "_tarnwick_cli() {\n"
      << "  local cur prev command i\n"
      << "  cur=${COMP_WORDS[COMP_CWORD]}\n"
      << "  prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  command=\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case ${COMP_WORDS[i]} in\n"
      << "      --timeout) ((i++)) ;;\n"
      << "      -*) ;;\n"
      << "      *) command=${COMP_WORDS[i]}; break ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  if [[ -z $command ]]; then\n"
      << "    COMPREPLY=($(compgen -W '--json --quiet --timeout --help --version";
  // The names continue a single-quoted word list that the text before opened and the next line
  // closes, so a name must not hold a quote.
  for (const auto* c : subcommands()) out << " " << c->cli.name;
  out << "' -- \"$cur\"))\n    return\n  fi\n"
      << "  case $prev in\n"
      << "    -o|--output) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
      << "    --timeout) return ;;\n"
      << "  esac\n"
      << "  local options values\n"
      << "  case $command in\n";
  for (const auto* c : subcommands()) {
    out << "    " << c->cli.name << ")\n      options=" << quoted([&] {
      std::string list = kCommonOptions;
      for (const auto& o : c->cli.options) list += " " + o.option;
      return list;
    }()) << "\n      case $prev in\n";
    for (const auto& o : c->cli.options) {
      if (o.kind != CliOption::Kind::Value) continue;
      const std::string values = choices(*c, o);
      out << "        " << o.option << ") COMPREPLY=(";
      // An option without known values still gets an empty COMPREPLY and a return; otherwise the
      // script would go on to offer options or files as its value.
      if (!values.empty()) out << "$(compgen -W " << quoted(values) << " -- \"$cur\")";
      out << "); return ;;\n";
    }
    out << "      esac ;;\n";
  }
  out << "    *) return ;;\n  esac\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "  else\n"
      << "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "  fi\n"
      << "}\n"
      << "complete -o filenames -F _tarnwick_cli tarnwick-cli\n";
  return out.str();
}

std::string zshCompletion() {
  auto escaped = [](std::string text) {
    std::string out;
    for (char c : text) {
      // Brackets and colons divide the parts of a zsh spec, so inside a text they need a
      // backslash: a:b becomes a\:b.
      if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
      if (c == '\'') {
        out += "'\\''";
        continue;
      }
      out += c;
    }
    return out;
  };
  std::ostringstream out;
  out << "#compdef tarnwick-cli\n"
      << "# zsh completion for tarnwick-cli; generated from its command table.\n\n"
      << "_tarnwick_cli() {\n"
      << "  local -a commands\n"
      << "  commands=(\n";
  for (const auto* c : subcommands()) {
    out << "    '" << c->cli.name << ":" << escaped(c->cli.summary) << "'\n";
  }
  out << "  )\n"
      << "  _arguments -C \\\n"
      << "    '--json[print one JSON object]' '--quiet[print nothing but errors]' \\\n"
      << "    '--timeout[stop a call that runs longer]:seconds:' \\\n"
      << "    '(- *)--help[describe the commands]' '(- *)--version[print the version]' \\\n"
      << "    '1:command:->command' '*::argument:->argument'\n"
      << "  case $state in\n"
      << "    command) _describe -t commands 'tarnwick-cli command' commands ;;\n"
      << "    argument)\n"
      << "      local -a options\n"
      << "      options=('(-o --output)'{-o,--output}'[where the output goes]:output:_files' "
         "'--json[print one JSON object]' '--quiet[print nothing but errors]')\n"
      << "      case $words[1] in\n";
  for (const auto* c : subcommands()) {
    out << "        " << c->cli.name << ") options+=(";
    for (const auto& o : c->cli.options) {
      // An option without a help text shows its argument name instead.
      std::string help = o.help.empty() ? o.argument : o.help;
      out << " '" << o.option << "[" << escaped(help) << "]";
      if (o.kind == CliOption::Kind::Value) {
        const std::string values = choices(*c, o);
        // substr(2) drops the leading dashes: --format with the values png and jpg ends in
        // :format:(png jpg). Without values nothing follows the last colon.
        out << ":" << escaped(o.option.substr(2)) << ":";
        if (!values.empty()) out << "(" << values << ")";
      }
      out << "'";
    }
    out << " ) ;;\n";
  }
  out << "      esac\n"
      << "      _arguments $options '*:file:_files'\n"
      << "      ;;\n"
      << "  esac\n"
      << "}\n\n"
      << "_tarnwick_cli \"$@\"\n";
  return out.str();
}

}  // namespace tarnwick::cli
