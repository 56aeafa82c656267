// A stand-in for tarnwick-worker with commands that exercise the host's processing path:
// echo (returns its inputs as outputs, with progress), fail, crash, hang, sleep, spool and
// escape, and probes of its confinement (try-exec, try-socket, try-write, environment). It is
// confined exactly as tarnwick-worker is.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include <sys/wait.h>

#include "core/pdf/file_failure.h"
#include "worker/peer_watch.h"
#include "worker/sandbox.h"
#include "worker/serve.h"
#include "worker/spool_folder.h"

extern char** environ;

using tarnwick::worker::CommandCall;
using tarnwick::worker::CommandResult;
using tarnwick::worker::OutputFile;

int main(int argc, char** argv) {
  int fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--fd") == 0) fd = std::atoi(argv[i + 1]);
  }
  if (fd < 3) return 64;
  tarnwick::worker::closeOtherDescriptors(fd);
  const auto sandbox = tarnwick::worker::lockDown(tarnwick::worker::spoolFolder());
  tarnwick::worker::endWithPeer(fd);
  tarnwick::worker::CommandTable table;
  table.addUndeclared("plugin:test|echo", [](CommandCall& call) {
    CommandResult result;
    const int steps = call.args.value("steps", 3);
    for (int i = 1; i <= steps; ++i) call.progress({{"step", i}, {"of", steps}});
    std::uint64_t total = 0, sum = 0;
    for (auto& file : call.files) {
      total += file.bytes.size();
      for (auto b : file.bytes) sum = (sum * 31 + b) % 1000000007ull;
      result.outputs.push_back(
          OutputFile{"echo-" + file.name, file.mediaType, file.bytes.release(), {}});
    }
    result.result = {{"files", call.files.size()},
                     {"bytes", total},
                     {"checksum", sum},
                     {"args", call.args},
                     {"pid", ::getpid()}};
    return result;
  });
  // The page commands answer with what they were sent, for the CLI's tests of its options;
  // every PDF has five pages.
  for (const char* name :
       {"plugin:pdf|split", "plugin:pdf|merge", "plugin:pdf|to_images", "plugin:pdf|organise"}) {
    table.addUndeclared(name, [](CommandCall& call) {
      CommandResult result;
      auto names = nlohmann::json::array();
      for (const auto& file : call.files) names.push_back(file.name);
      result.result = {{"args", call.args}, {"files", names}};
      result.outputs.push_back(OutputFile{"sent.json", "application/json", {'{', '}'}, {}});
      return result;
    });
  }
  table.addUndeclared("plugin:pdf|page_count", [](CommandCall&) {
    CommandResult result;
    result.result = {{"pageCount", 5}};
    return result;
  });
  table.addUndeclared("plugin:test|fail", [](CommandCall& call) -> CommandResult {
    const std::string message = call.args.value("message", std::string("it failed"));
    // "file": a failure about that one of the call's files.
    if (call.args.contains("file"))
      throw tarnwick::pdf::FileFailure<std::runtime_error>(call.args["file"].get<std::size_t>(),
                                                           message);
    throw std::runtime_error(message);
  });
  table.addUndeclared("plugin:test|crash", [](CommandCall&) -> CommandResult { std::abort(); });
  // A decoder that crashes, for tarnwick-cli's convert.
  table.addUndeclared("plugin:imaging|convert",
                      [](CommandCall&) -> CommandResult { std::abort(); });
  table.addUndeclared("plugin:test|hang", [](CommandCall&) -> CommandResult {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return {};
  });
  table.addUndeclared("plugin:test|sleep", [](CommandCall& call) {
    std::this_thread::sleep_for(std::chrono::milliseconds(call.args.value("ms", 100)));
    CommandResult result;
    result.result = {{"pid", ::getpid()}};
    return result;
  });
  // A decoder that never ends, for tarnwick-cli's interruption and --timeout.
  table.addUndeclared("plugin:imaging|resize", [](CommandCall&) -> CommandResult {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return {};
  });
  // Stands in for a quick call the views make (it runs on the quick calls' worker).
  table.addUndeclared("plugin:imaging|probe", [](CommandCall&) {
    // What a compromised worker might write to a terminal: a title change and a clear.
    std::cerr << "worker note \x1b]0;owned\x07 \x1b[2J end\n" << std::flush;
    CommandResult result;
    result.result = {{"pid", ::getpid()}};
    return result;
  });
  // Each probe answers with errno (0: it worked).
  table.addUndeclared("plugin:test|try-exec", [](CommandCall&) {
    const pid_t child = ::fork();
    if (child == 0) {
      char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
      ::execve("/bin/true", argv, environ);
      ::_exit(errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    CommandResult result;
    result.result = {{"errno", WIFEXITED(status) ? WEXITSTATUS(status) : -1}};
    return result;
  });
  table.addUndeclared("plugin:test|try-socket", [](CommandCall& call) {
    const int domain = call.args.value("domain", "inet") == "unix" ? AF_UNIX : AF_INET;
    const int s = ::socket(domain, SOCK_STREAM, 0);
    CommandResult result;
    result.result = {{"errno", s < 0 ? errno : 0}};
    if (s >= 0) ::close(s);
    return result;
  });
  table.addUndeclared("plugin:test|try-write", [](CommandCall& call) {
    const std::string path = call.args.value("path", std::string());
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CommandResult result;
    result.result = {{"errno", out < 0 ? errno : 0}};
    if (out >= 0) ::close(out);
    return result;
  });
  table.addUndeclared("plugin:test|environment", [sandbox](CommandCall&) {
    CommandResult result;
    auto env = nlohmann::json::array();
    for (char** e = environ; *e; ++e) env.push_back(*e);
    auto fds = nlohmann::json::array();
    if (DIR* dir = ::opendir("/proc/self/fd")) {
      while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(dir))
          fds.push_back(std::atoi(entry->d_name));
      }
      ::closedir(dir);
    }
    result.result = {{"environment", env},
                     {"descriptors", fds},
                     {"fileSystemLimited", sandbox.fileSystemLimited}};
    return result;
  });
  // Writes its output to a file in the spool folder the host gave it.
  table.addUndeclared("plugin:test|spool", [](CommandCall& call) {
    const char* dir = std::getenv("TARNWICK_SPOOL_DIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/spooled-" + std::to_string(::getpid());
    std::ofstream(path) << call.args.value("text", std::string("spooled"));
    CommandResult result;
    result.outputs.push_back(OutputFile{"spooled.txt", "text/plain", {}, path});
    return result;
  });
  // A hostile reply: a "spooled" output that names a file outside the spool folder.
  table.addUndeclared("plugin:test|escape", [](CommandCall& call) {
    CommandResult result;
    result.outputs.push_back(
        OutputFile{"x", "text/plain", {}, call.args.value("path", std::string("/etc/hostname"))});
    return result;
  });
  return tarnwick::worker::serve(fd, table);
}
