// tarnwick-cli: every tool of the app from a terminal, with the app's output names.
#include <sys/prctl.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/shell_completion.h"
#include "cli/subcommands.h"

#ifndef TARNWICK_VERSION
// Used when the build sets no version. It must be a string literal, since --version joins it to
// the text beside it at compile time.
#define TARNWICK_VERSION "0"
#endif

namespace {

// help2man builds the manual page from this text: keep its "Usage:" line and the
// two-column option lists.
void printUsage(std::ostream& out) {
  out << "Usage: tarnwick-cli [--quiet] [--json] COMMAND [OPTIONS] IN... [-o OUT]\n"
         "Runs the tools of Tarnwick on image and PDF files, in the same sandboxed worker\n"
         "process as the app, writing files under the app's names.\n\n"
         "Commands:\n";
  for (const auto* c : tarnwick::cli::subcommands()) {
    const std::string& name = c->cli.name;
    out << "  " << name << std::string(name.size() < 18 ? 18 - name.size() : 1, ' ')
        << c->cli.summary << "\n";
  }
  out << "\nOptions (every command):\n"
         "  -o, --output OUT  where the output goes: an existing folder or a path ending in /\n"
         "                    is a folder (files keep the app's names, made free with \" (1)\");\n"
         "                    another path is the file name of a single output (replaced\n"
         "                    if it exists); - writes the single output to standard output\n"
         "  -                 as an input: read it from standard input\n"
         "  --json            print the written paths and the results as one JSON object\n"
         "  --quiet           print nothing but errors (answers and --json are kept)\n"
         "  --timeout SECONDS stop a call that runs longer (default 600; 0: no limit)\n"
         "  -h, --help        describe the command, or list the commands\n"
         "  --version         print the version\n"
         "\nA progress bar is drawn on standard error for long jobs when it is a terminal.\n"
         "\nExit status:\n"
         "  0  done\n"
         "  1  the file could not be processed (or read, or written)\n"
         "  2  wrong usage: an unknown command or option, a value out of range\n"
         "  3  a password is needed, or the one given is wrong\n"
         "  4  nothing written: compressing would not make the file smaller\n"
         "  141  standard output was closed by its reader (as with | head), quietly\n"
         "  129, 130, 143  stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM; nothing is left\n"
         "                 behind\n"
         "\n'tarnwick-cli COMMAND --help' describes one command.\n";
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick::cli;
  // The worker child may end mid-write; that is an error of the call, not a signal here.
  std::signal(SIGPIPE, SIG_IGN);
  // A compromised worker runs as the same user: it must not read or write this process's
  // memory through /proc.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  endCleanlyOnSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The build writes the shell completions with this (not in --help: it is no user's command).
  if (args.size() == 2 && args[0] == "--completion" && (args[1] == "bash" || args[1] == "zsh")) {
    std::cout << (args[1] == "bash" ? bashCompletion() : zshCompletion());
    return kExitDone;
  }
  // --json anywhere before the command: even a usage error before it is one JSON object.
  for (const auto& arg : args) {
    if (!arg.starts_with("-")) break;
    if (arg == "--json") session().json = true;
  }
  auto usageError = [](const std::string& text) {
    std::cerr << "error: " << text << "\n";
    if (session().json) std::cout << jsonReport(kExitUsage, text).dump() << "\n";
    return kExitUsage;
  };
  std::size_t first = 0;
  for (; first < args.size() && args[first].starts_with("-"); ++first) {
    const std::string& option = args[first];
    if (isHelp(option)) {
      printUsage(std::cout);
      return kExitDone;
    }
    if (option == "--version") {
      std::cout << "tarnwick-cli " TARNWICK_VERSION "\n";
      return kExitDone;
    }
    if (option == "--quiet") {
      session().quiet = true;
    } else if (option == "--json") {
      session().json = true;
    } else if (option == "--timeout" || option.starts_with("--timeout=")) {
      try {
        if (option == "--timeout") {
          if (first + 1 >= args.size()) throw UsageError("--timeout needs a value");
          setTimeout(args[++first]);
        } else {
          setTimeout(option.substr(std::strlen("--timeout=")));
        }
      } catch (const UsageError& e) {
        return usageError(e.what());
      }
    } else {
      return usageError("unknown option " + option);
    }
  }
  if (first == args.size()) {
    if (session().json) return usageError("no command given");
    printUsage(std::cerr);
    return kExitUsage;
  }
  const std::string name = args[first];
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(first) + 1);
  if (const auto* c = findSubcommand(name)) {
    if (!args.empty() && isHelp(args[0])) {
      std::cout << subcommandHelp(*c);
      return kExitDone;
    }
    session().command = name;
    // Known before the arguments are read: a usage error is reported as asked, too.
    for (const auto& arg : args) {
      if (arg == "--") break;
      if (arg == "--json") session().json = true;
      if (arg == "--quiet") session().quiet = true;
    }
    int status = kExitFailed;
    std::string error;
    try {
      status = runSubcommand(*c, args);
    } catch (const ClosedPipe&) {
      return kExitClosedPipe;
    } catch (const std::exception& e) {
      status = exitStatusOf(e);
      error = e.what();
      std::cerr << "error: " << error << "\n";
    }
    if (session().json) std::cout << jsonReport(status, error).dump() << "\n";
    return status;
  }
  return usageError("unknown command \"" + name + "\"");
}
