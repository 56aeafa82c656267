#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/updater/privileged_mover.h"

extern char** environ;

namespace tarnwick::updater {
namespace {

// By absolute path: the login shell's PATH is not trusted to find it.
constexpr const char* kPkexec = "/usr/bin/pkexec";

// pkexec's authentication agent shows the password prompt itself, so this can wait on any
// thread without holding up the window.
class PkexecMover : public PrivilegedMover {
 public:
  bool installWithAdminRights(const AdminInstallRequest& request) override {
    std::vector<std::string> args = {kPkexec, request.executable.string()};
    for (auto& a : adminInstallArguments(request)) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = request.environment;
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, kPkexec, nullptr, nullptr, argv.data(),
                    environment.empty() ? environ : envp.data()) != 0) {
      return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

}  // namespace

std::unique_ptr<PrivilegedMover> makePlatformPrivilegedMover() {
  return std::make_unique<PkexecMover>();
}

}  // namespace tarnwick::updater
