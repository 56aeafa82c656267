#pragma once
// The application service: "plugin:app|…" (name, version, identifier, shell version, bundle
// type and the application-wide theme).
#include "host/config/configuration.h"
#include "host/ipc/command.h"
#include "host/platform/appearance.h"

namespace tarnwick::host::platform {

void registerAppCommands(CommandRegistry& registry, const Configuration& config,
                         Appearance& appearance);

}  // namespace tarnwick::host::platform
