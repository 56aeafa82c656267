// macOS: the administrator prompt of the system's scripting service.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/updater/privileged_mover.h"

// posix_spawn takes the environment as an argument; passing this one lets the child inherit that
// of this process.
extern char** environ;

namespace tarnwick::updater {
namespace {

// Escapes text for an AppleScript double-quoted string.
std::string appleScriptString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The backslash needs escaping as well as the quote, or a path ending in one would swallow the
    // closing quote.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class AppleScriptMover : public PrivilegedMover {
 public:
  bool installWithAdminRights(const AdminInstallRequest& request) override {
    // The command goes through two parsers, so it is quoted twice. Each word is quoted for the
    // shell first and the finished line is then escaped for AppleScript, because AppleScript
    // undoes its layer before the shell sees the text.
    std::string command = shellQuote(request.executable.string());
    for (const auto& a : adminInstallArguments(request)) command += " " + shellQuote(a);
    std::string script =
        "do shell script " + appleScriptString(command) + " with administrator privileges";
    std::vector<std::string> args = {"/usr/bin/osascript", "-e", script};
    // argv points into the strings of args, so args must stay unchanged until the spawn; the list
    // ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, "/usr/bin/osascript", nullptr, nullptr, argv.data(), environ) != 0)
      return false;
    int status = 0;
    // A signal may interrupt the wait while the prompt is open; only that error is retried.
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    // A child ended by a signal or with a non-zero exit status counts as not installed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool needsMainThread() const override { return true; }
};

}  // namespace

std::unique_ptr<PrivilegedMover> makePlatformPrivilegedMover() {
  return std::make_unique<AppleScriptMover>();
}

}  // namespace tarnwick::updater
