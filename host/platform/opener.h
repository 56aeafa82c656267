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

// Opens uri with the desktop's default handler; returns the failure's text (empty when the
// system gives none), or nothing on success.
std::optional<std::string> openWithDefaultApp(const std::string& uri);

// "plugin:opener|open_url", within the configuration's opener scope, and
// "plugin:opener|reveal_item_in_dir" for a file this run saved into the downloads folder
// ({name}: its bare name there).
void registerOpenerCommands(CommandRegistry& registry, const Configuration& config,
                            const DownloadNames& saved,
                            std::function<std::filesystem::path()> downloadFolder);

}  // namespace tarnwick::host::platform
