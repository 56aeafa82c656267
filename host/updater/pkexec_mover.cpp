#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/updater/privileged_mover.h"

extern char** environ;

namespace tarnwick::updater {
namespace {

// pkexec's authentication agent shows the password prompt itself, so this can wait on any
// thread without holding up the window.
class PkexecMover : public PrivilegedMover {
 public:
  bool replaceWithAdminRights(const std::filesystem::path& source,
                              const std::filesystem::path& target) override {
    std::vector<std::string> args = {"pkexec",
                                     "/bin/sh",
                                     "-c",
                                     replaceFolderScript(),
                                     "sh",
                                     target.string(),
                                     source.string(),
                                     asidePathFor(target).string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv.data(), environ) != 0) return false;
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
