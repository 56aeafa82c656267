#pragma once
// The window and web-view services: "plugin:window|…" and "plugin:webview|…" for the one
// window "main" and its one view.
#include "host/ipc/command.h"
#include "host/platform/appearance.h"
#include "host/platform/main_window.h"

namespace tarnwick::host::platform {

void registerWindowCommands(CommandRegistry& registry, MainWindow& window, Appearance& appearance);

}  // namespace tarnwick::host::platform
