#pragma once
// The update service: "plugin:updater|check" finds a newer signed release,
// "plugin:updater|download_and_install" downloads it with progress, verifies its minisign
// signature and replaces the application bundle. Relaunching is the process service's job.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/ipc/command.h"
#include "host/updater/privileged_mover.h"

namespace tarnwick::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order; each must be https
  std::string publicKey;               // base64 of the minisign public-key file text
  std::string currentVersion;          // the running version, "2.0.6"
  std::filesystem::path executable;    // the running executable, inside <bundle>/Contents/MacOS
};

// Only tests set these; the production configuration has no way to.
struct UpdaterTestOptions {
  std::filesystem::path extraCaFile;                 // a PEM CA trusted besides the system store
  std::shared_ptr<PrivilegedMover> privilegedMover;  // instead of the platform's
};

// Registers the updater commands (all on HandlerThread::Background). Throws
// std::invalid_argument when an endpoint is not https ("The configured updater endpoint must
// use a secure protocol like `https`.") or the current version is not a semantic version.
void registerUpdaterCommands(host::CommandRegistry& registry, UpdaterSettings settings,
                             UpdaterTestOptions test = {});

}  // namespace tarnwick::updater
