#pragma once
// The window shell: the GTK 3 event loop and its parts (main_window, web_view, app_scheme,
// page_delivery, downloads, dialogs, automation) and the built-in services' commands. This
// header stays free of GTK types so the rest of the host never sees them.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/assets/asset_table.h"
#include "host/config/configuration.h"
#include "host/downloads/download_names.h"
#include "host/ipc/router.h"
#include "host/ipc/wire.h"
#include "host/platform/opener.h"
#include "host/services/event_hub.h"

namespace tarnwick::host::platform {

struct ShellSetup {
  const Configuration* config = nullptr;
  const AssetTable* assets = nullptr;
  CommandRouter* router = nullptr;
  EventHub* events = nullptr;
  DownloadNames* downloads = nullptr;
  std::function<std::filesystem::path()> downloadFolder;
  bool automation = false;  // started by WebDriver: automation allowed, alerts left to it
  bool logAlerts = false;   // test mode: alert texts also go to the standard error stream
  std::function<void(const std::string&)> log;
  // The PATH of the programs it starts (links opened in the browser).
  ProgramPath programPath;
  // Larger request bodies are refused before they are read whole.
  std::uint64_t maxRequestBody = kMaxRequestBodyBytes;
  // The launcher's activation token for the first window, when GTK does not read it itself
  // (it reads DESKTOP_STARTUP_ID, not XDG_ACTIVATION_TOKEN).
  std::string activationToken;
};

class WindowShell {
 public:
  explicit WindowShell(ShellSetup setup);
  ~WindowShell();
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Opens the display and sets up the web context; throws std::runtime_error when the window
  // shell's runtime cannot be created.
  void init(int& argc, char**& argv);

  // The built-in services' commands: "plugin:window|…", "plugin:webview|…", "plugin:app|…".
  void registerCommands(CommandRegistry& registry);

  // Runs the event loop until quit(); creates the main window when the loop is ready
  // (in automation mode WebDriver asks for it instead). onWindowError receives the text of a
  // failure to create the window.
  void run(const std::function<void(const std::string&)>& onWindowError);

  // Safe from any thread.
  void quit();
  // Brings the window to the front with a later launch's activation token (may be empty).
  void present(std::string activationToken = "");
  void post(std::function<void()> fn);
  void runOnMainSync(const std::function<void()>& fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::host::platform
