#pragma once
// The opener service: hands URLs to the desktop's default application. Free of GTK types so
// the start-up code can register it in its place among the services.
#include <optional>
#include <string>

#include "host/config/configuration.h"
#include "host/ipc/command.h"

namespace tarnwick::host::platform {

// Opens uri with the desktop's default handler; returns the failure's text (empty when the
// system gives none), or nothing on success.
std::optional<std::string> openWithDefaultApp(const std::string& uri);

// "plugin:opener|open_url", within the configuration's opener scope.
void registerOpenerCommands(CommandRegistry& registry, const Configuration& config);

}  // namespace tarnwick::host::platform
