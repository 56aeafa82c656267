#pragma once
// The update service: "plugin:updater|check" finds a newer signed release,
// "plugin:updater|download_and_install" downloads it with progress, verifies its minisign
// signature and replaces the application bundle. Relaunching is the process service's job.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ipc/command.h"
#include "host/updater/privileged_mover.h"
#include "host/updater/transfer_pace.h"

namespace tarnwick::updater {

// What the page shows when a download gives no data for a while, or too little.
inline constexpr const char* kDownloadStalled = "The update download stalled";

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order; each must be https
  std::string publicKey;               // base64 of the minisign public-key file text
  std::string currentVersion;          // the running version, "2.0.6"
  std::filesystem::path executable;    // the running executable, inside <bundle>/Contents/MacOS
  // The check must not hold up start-up: connect and total time of the manifest request.
  long checkConnectTimeoutMs = 3000;
  long checkTotalTimeoutMs = 8000;
  // Downloads larger than this stop with "The update is larger than the limit of ...".
  std::uint64_t maxDownloadBytes = std::uint64_t{512} << 20;
  // Downloads slower than this stop with kDownloadStalled.
  TransferPace downloadPace{std::chrono::seconds(30), 16 << 10, std::chrono::seconds(60)};
  // The environment of the programs the updater starts (it may wait for the login shell's
  // PATH). Unset: this process's own.
  std::function<std::vector<std::string>()> programEnvironment;
};

// Only tests set these; the production configuration has no way to.
struct UpdaterTestOptions {
  std::filesystem::path extraCaFile;                 // a PEM CA trusted besides the system store
  std::shared_ptr<PrivilegedMover> privilegedMover;  // instead of the platform's
  // Called right after the bundle was exchanged, before the old one is removed: the
  // end-to-end test ends the process there to stand for a crash.
  std::function<void()> afterExchange;
};

// Failures of the update commands go to this log as well as to the page, TLS failures
// named as such. Unset: the standard error stream.
void setUpdaterLog(std::function<void(const std::string&)> log);

// Registers the updater commands (all on HandlerThread::Background). Throws
// std::invalid_argument when an endpoint is not https ("The configured updater endpoint must
// use a secure protocol like `https`.") or the current version is not a semantic version.
void registerUpdaterCommands(host::CommandRegistry& registry, UpdaterSettings settings,
                             UpdaterTestOptions test = {});

}  // namespace tarnwick::updater
