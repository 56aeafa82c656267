#pragma once
// The program's own processing service. Worker commands are forwarded unchanged to
// tarnwick-worker after the permission check; their outputs stay here under output ids, and
// "plugin:processing|save|read|release|prepare" act on them.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/downloads/download_names.h"
#include "host/ipc/command.h"
#include "host/processing/output_store.h"

namespace tarnwick::host {

class WorkerProcess;

struct ProcessingSettings {
  std::filesystem::path workerExecutable;
  std::chrono::milliseconds silence = std::chrono::seconds(120);
  std::function<std::filesystem::path()> downloadFolder;
};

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
  // The running worker's process id, or -1.
  int workerPid();

  // Kills the worker without waiting for the call in progress (which then fails); safe from
  // any thread.
  void stopWorker();

 private:
  WorkerProcess& ensureWorker();  // call with callMutex_ held

  ProcessingSettings settings_;
  DownloadNames& names_;
  OutputStore outputs_;
  std::mutex callMutex_;  // one call at a time; later calls wait their turn
  std::unique_ptr<WorkerProcess> worker_;
  std::atomic<int> workerPid_{-1};
};

// The worker's silence bound: TARNWICK_WORKER_TIMEOUT_MS when set, else 120 s.
std::chrono::milliseconds workerSilenceLimit();

}  // namespace tarnwick::host
