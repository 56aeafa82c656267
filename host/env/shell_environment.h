#pragma once
// Environment repair: a program started from the desktop inherits a minimal PATH, so the host
// takes PATH from the user's login shell for the programs it starts (see PathRepair).
#include <chrono>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarnwick::host {

inline constexpr std::string_view kShellEnvDelimiter = "_SHELL_ENV_DELIMITER_";

// Names the failure kind in what(): the shell could not be run, it exited with a failure, its
// output had no delimiter, or it did not finish in time.
class ShellEnvironmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ShellOutput {
  int exitStatus = 0;  // -1 when killed by a signal
  std::string out, err;
};

// The shell to ask: SHELL, else "/bin/zsh" when it exists, else the account's login shell,
// else "/bin/sh".
std::string loginShell();

// Runs `shell -ilc "<echo delimiter; env; echo delimiter; exit>"` with DISABLE_AUTO_UPDATE=true
// in the home folder, stdin from /dev/null, in its own session so it cannot grab a terminal.
// Ends its session (a hang-up, then a kill for what ignores it) and throws when it runs longer
// than timeout, or when stop is requested (the caller no longer needs the answer) and it has
// not finished by itself within a second.
ShellOutput runLoginShell(const std::string& shell, std::chrono::milliseconds timeout,
                          std::stop_token stop = {});

// The PATH value from a shell's output: the text between the first two delimiters (or to the
// end), colour and control escapes removed, last "PATH=" line wins. Throws
// ShellEnvironmentError on a failed exit or a missing delimiter. nullopt when no PATH line.
std::optional<std::string> pathFromShellOutput(const ShellOutput& output);

// Removes ANSI escape sequences (CSI, OSC and two-byte escapes) and other control characters
// except "\n" and "\t".
std::string stripEscapes(std::string_view text);

}  // namespace tarnwick::host
