// A stand-in for tarnwick-worker with commands that exercise the host's processing path:
// echo (returns its inputs as outputs, with progress), fail, crash, hang, spool and escape.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "worker/serve.h"

using tarnwick::worker::CommandCall;
using tarnwick::worker::CommandResult;
using tarnwick::worker::OutputFile;

int main(int argc, char** argv) {
  int fd = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--fd") == 0) fd = std::atoi(argv[i + 1]);
  }
  if (fd < 0) return 64;
  tarnwick::worker::CommandTable table;
  table.add("plugin:test|echo", [](CommandCall& call) {
    CommandResult result;
    const int steps = call.args.value("steps", 3);
    for (int i = 1; i <= steps; ++i) call.progress({{"step", i}, {"of", steps}});
    std::uint64_t total = 0, sum = 0;
    for (auto& file : call.files) {
      total += file.bytes.size();
      for (auto b : file.bytes) sum = (sum * 31 + b) % 1000000007ull;
      result.outputs.push_back(
          OutputFile{"echo-" + file.name, file.mediaType, std::move(file.bytes), {}});
    }
    result.result = {{"files", call.files.size()},
                     {"bytes", total},
                     {"checksum", sum},
                     {"args", call.args},
                     {"pid", ::getpid()}};
    return result;
  });
  table.add("plugin:test|fail", [](CommandCall& call) -> CommandResult {
    throw std::runtime_error(call.args.value("message", std::string("it failed")));
  });
  table.add("plugin:test|crash", [](CommandCall&) -> CommandResult { std::abort(); });
  table.add("plugin:test|hang", [](CommandCall&) -> CommandResult {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return {};
  });
  // Writes its output to a file in the spool folder the host gave it.
  table.add("plugin:test|spool", [](CommandCall& call) {
    const char* dir = std::getenv("TARNWICK_SPOOL_DIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/spooled-" + std::to_string(::getpid());
    std::ofstream(path) << call.args.value("text", std::string("spooled"));
    CommandResult result;
    result.outputs.push_back(OutputFile{"spooled.txt", "text/plain", {}, path});
    return result;
  });
  // A hostile reply: a "spooled" output that names a file outside the spool folder.
  table.add("plugin:test|escape", [](CommandCall& call) {
    CommandResult result;
    result.outputs.push_back(
        OutputFile{"x", "text/plain", {}, call.args.value("path", std::string("/etc/hostname"))});
    return result;
  });
  return tarnwick::worker::serve(fd, table);
}
