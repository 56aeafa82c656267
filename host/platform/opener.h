#pragma once
// The opener service: hands URLs to the desktop's default application and reveals saved
// files in the file manager. Free of GTK types so
// the start-up code can register it in its place among the services.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/config/configuration.h"
#include "host/downloads/download_names.h"
#include "host/ipc/command.h"

namespace tarnwick::host::platform {

// The PATH for the programs the host starts; it may wait for the login shell (PathRepair).
using ProgramPath = std::function<std::optional<std::string>()>;

// Opens uri with the desktop's default handler, which gets path as its PATH (nullopt: this
// process's); returns the failure's text (empty when the system gives none), or nothing on
// success.
std::optional<std::string> openWithDefaultApp(const std::string& uri,
                                              const std::optional<std::string>& path);

// "plugin:opener|open_url", within the configuration's opener scope,
// "plugin:opener|reveal_item_in_dir" for files this run saved into the downloads folder
// ({name} or {names}: bare names there, shown together), and "plugin:path|resolve_directory"
// {directory: "downloads"} (that folder's path); the programs they start get programPath's PATH.
void registerOpenerCommands(CommandRegistry& registry, const Configuration& config,
                            const DownloadNames& saved,
                            std::function<std::filesystem::path()> downloadFolder,
                            ProgramPath programPath);

}  // namespace tarnwick::host::platform
