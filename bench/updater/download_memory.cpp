// Peak resident memory of a process that checks for, downloads, verifies and installs one
// update through the updater's commands, as the host does at start-up.
//   download_memory <bundle> <manifest url> <extra CA> <public key base64> <running version>
// Prints one line: "baseline_kib=<n> peak_kib=<n> seconds=<s> result=<ok|error text>".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "host/ipc/command.h"
#include "host/updater/updater_service.h"

namespace {

using nlohmann::json;
using namespace tarnwick;

// Finds the line that begins with the field's name and a colon. In "VmRSS:    5120 kB" std::stol
// skips the blanks and stops before the unit, so the result is 5120; -1 means that no line
// matched.
long statusKib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Drops what it is sent, so progress messages do not pile up in the memory being measured.
class CountingChannel : public host::Channel {
 public:
  void send(const json&) override {}
};

// Stands in for both sides of the host: registration fills the handler map, and invoke calls a
// handler with this same object as its context.
class Router : public host::CommandRegistry, public host::CommandContext {
 public:
  // The requested thread is ignored, so invoke runs the handler on its caller's thread. Adding a
  // name again replaces the earlier handler.
  void add(std::string command, host::HandlerThread, host::CommandHandler handler) override {
    handlers[std::move(command)] = std::move(handler);
  }
  std::shared_ptr<host::Channel> channel(const json&) override {
    return std::make_shared<CountingChannel>();
  }
  void emit(const std::string&, const json&) override {}
  // Runs fn at once, before returning, as there is no main loop here to post it to.
  void runOnMain(const std::function<void()>& fn) override { fn(); }
  json invoke(const std::string& command, json args) {
    host::IpcRequest request;
    request.command = command;
    request.args = std::move(args);
    // A name that was not registered makes at() throw, which main reports as the result.
    return handlers.at(command)(request, *this);
  }
  std::map<std::string, host::CommandHandler> handlers;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: download_memory BUNDLE MANIFEST_URL CA PUBKEY VERSION\n";
    return 2;
  }
  updater::UpdaterSettings settings;
  settings.endpoints = {argv[2]};
  settings.publicKey = argv[4];
  settings.currentVersion = argv[5];
  settings.executable = std::string(argv[1]) + "/Contents/MacOS/tarnwick";
  settings.checkTotalTimeoutMs = 60000;
  updater::UpdaterTestOptions test;
  test.extraCaFile = argv[3];
  Router router;
  updater::setUpdaterLog([](const std::string& line) { std::cerr << line << "\n"; });
  updater::registerUpdaterCommands(router, settings, test);
  // Taken after registration and before the check, so the set-up counts as baseline. VmRSS is the
  // current size, while VmHWM below is the highest since the process began.
  const long baseline = statusKib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  std::string result = "ok";
  try {
    const json update = router.invoke("plugin:updater|check", json::object());
    // Any answer but an object counts as no update, and stops the run before "rid" is read from
    // it.
    if (!update.is_object()) throw std::runtime_error("no update offered");
    // The rid comes from the check's answer, so the check has to run first.
    router.invoke("plugin:updater|download_and_install",
                  {{"rid", update["rid"]}, {"onEvent", {{"__channel", 1}}}});
  } catch (const std::exception& e) {
    result = e.what();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("baseline_kib=%ld peak_kib=%ld seconds=%.2f result=%s\n", baseline,
              statusKib("VmHWM"), seconds, result.c_str());
  return result == "ok" ? 0 : 1;
}
