#pragma once
// The program's own processing service. Worker commands are forwarded unchanged to
// tarnwick-worker after the permission check; their outputs stay here under output ids, and
// "plugin:processing|save|read|release|prepare" act on them. A call with "save": true has its
// outputs saved into Downloads under their own names and let go at once: its reply names
// what was written ({name, mediaType, size, saved: true}, no id). "save" with "release": true
// lets the output go once written.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/downloads/download_names.h"
#include "host/ipc/command.h"
#include "host/processing/output_store.h"

namespace tarnwick::worker {
class WorkerProcess;
}

namespace tarnwick::host {

// The worker's silence bound: TARNWICK_WORKER_TIMEOUT_MS when set, else 120 s.
std::chrono::milliseconds workerSilenceLimit();
// How long one call may run: TARNWICK_CALL_DEADLINE_MS when set, else 10 minutes.
std::chrono::milliseconds callDeadline();

struct ProcessingSettings {
  std::filesystem::path workerExecutable;
  std::chrono::milliseconds silence = std::chrono::seconds(120);
  std::function<std::filesystem::path()> downloadFolder;
  std::chrono::milliseconds deadline = callDeadline();
};

// The quick calls the views make to show a file (previews, sizes, page counts, protection;
// "lane": "quick" in worker/commands.json): they run on a second worker of their own, so
// they never wait behind a long job.
bool isQuickCommand(std::string_view command);

class ProcessingService {
 public:
  ProcessingService(ProcessingSettings settings, DownloadNames& names);
  ~ProcessingService();

  // Registers the processing commands and a forwarding handler for each worker command.
  void registerCommands(CommandRegistry& registry, const std::vector<std::string>& workerCommands);

  // The handlers, callable directly (tests).
  nlohmann::json forward(const IpcRequest& request, CommandContext& context);
  nlohmann::json save(const nlohmann::json& args);
  std::vector<std::uint8_t> read(const nlohmann::json& args);
  void release(const nlohmann::json& args);
  void prepare();

  OutputStore& outputs() { return outputs_; }
  // The running main worker's process id, or -1; quickWorkerPid: the quick calls' worker.
  int workerPid();
  int quickWorkerPid();

  // Kills the workers without waiting for the calls in progress (which then fail); safe from
  // any thread.
  void stopWorker();

 private:
  // Writes a kept output into Downloads under name (its own when empty, made free there);
  // returns the name written.
  std::string saveKept(const std::string& id, std::string name);
  // One worker and its own spool folder; one call at a time, later calls wait their turn.
  struct Slot {
    explicit Slot(std::string slotName);
    ~Slot();
    std::string name;
    std::mutex mutex;
    std::unique_ptr<worker::WorkerProcess> worker;
    std::atomic<int> pid{-1};
  };
  std::filesystem::path spoolOf(const Slot& slot);
  worker::WorkerProcess& ensureWorker(Slot& slot);  // call with slot.mutex held
  // Stops the slot's worker and removes what it left in its spool folder.
  void replaceWorker(Slot& slot);
  int pidOf(Slot& slot);

  ProcessingSettings settings_;
  DownloadNames& names_;
  OutputStore outputs_;
  Slot main_{"main"};
  Slot quick_{"quick"};
};

}  // namespace tarnwick::host
