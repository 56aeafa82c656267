#pragma once
// The exit statuses of tarnwick-cli, which scripts rely on, and the failures that map to them.
#include <exception>
#include <stdexcept>

namespace tarnwick::cli {

enum ExitStatus : int {
  kExitDone = 0,
  kExitFailed = 1,        // the file could not be processed (or read, or written)
  kExitUsage = 2,         // wrong usage: unknown command or option, a value refused
  kExitPassword = 3,      // a password is needed, or the one given is wrong
  kExitNotSmaller = 4,    // nothing written: compressing would not make the file smaller
  kExitClosedPipe = 141,  // standard output's reader went away (as a pipe's writer ends)
};

// A bad command line; what() says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A password is needed or wrong, found by the command line itself.
class PasswordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compressing would not make the file smaller: nothing was written (status 4).
class NothingWritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard output was closed by its reader ("-o - | head"): the run ends quietly.
class ClosedPipe : public std::runtime_error {
 public:
  ClosedPipe() : std::runtime_error("standard output was closed") {}
};

// The status a failure ends the program with: the worker's own "kind" of failure counts.
int exitStatusOf(const std::exception& failure);

}  // namespace tarnwick::cli
