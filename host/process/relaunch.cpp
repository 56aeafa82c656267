/*
 * Works out which program a restart should launch and starts it as a process of its own. Inside a
 * macOS bundle the name comes from Info.plist, so an update that renamed the executable is
 * followed; elsewhere the running path and its arguments are reused.
 */
#include "host/process/relaunch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "host/env/path_repair.h"

namespace tarnwick::host {

std::optional<std::string> bundleExecutable(std::string_view plist) {
  // The lazy group leaves trailing white space to the \s* after it, so "<string> app </string>"
  // gives "app".
  static const std::regex entry(
      R"(<key>\s*CFBundleExecutable\s*</key>\s*<string>\s*([^<]*?)\s*</string>)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(plist.begin(), plist.end(), match, entry)) return std::nullopt;
  std::string name = match[1].str();
  // A name, not a path: the executable lies in the bundle's MacOS folder.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  return name;
}

LaunchCommand relaunchCommand(const std::filesystem::path& runningExecutable,
                              const std::vector<std::string>& args) {
  const auto macos = runningExecutable.parent_path();
  const auto contents = macos.parent_path();
  if (macos.filename() == "MacOS" && contents.filename() == "Contents") {
    std::ifstream in(contents / "Info.plist");
    if (in) {
      std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // A missing plist or an unusable name falls through to the running executable with its
      // arguments.
      if (auto name = bundleExecutable(text)) return {macos / *name, {}};
    }
  }
  return {runningExecutable, args};
}

void spawnDetached(const LaunchCommand& command, std::vector<std::string> environment) {
  std::vector<std::string> strings;
  strings.push_back(command.executable.string());
  strings.insert(strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  // argv points into strings, so strings must be complete before this loop and unchanged until the
  // spawn.
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = environmentPointers(environment);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: the new copy must not die with this one's terminal session.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means that the child's own process id becomes its group id.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid;
  // posix_spawn returns the error number instead of setting errno, and it does not search PATH.
  int err = ::posix_spawn(&pid, strings[0].c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    throw std::runtime_error(strings[0] + ": " + std::system_category().message(err));
  }
}

std::filesystem::path currentExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // A replaced executable reads as "<path> (deleted)".
  std::string text = path.string();
  constexpr std::string_view deleted = " (deleted)";
  // "/opt/app (deleted)" becomes "/opt/app", where the replacement now lies.
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return text;
}

}  // namespace tarnwick::host
