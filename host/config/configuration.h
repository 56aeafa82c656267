#pragma once
// Everything the host knows about the program, fixed at build time. Built once per start on
// the configuration thread and read-only afterwards.
#include <string>
#include <vector>

namespace tarnwick::host {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tarnwick";
  std::string startPage = "index.html";
  int width = 1080, height = 720;       // inner size, logical pixels
  int minWidth = 900, minHeight = 600;  // no maximum
  bool centered = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, decorations = true, shadow = true;
  bool fullscreen = false, maximized = false, transparent = false, alwaysOnTop = false;
  bool alwaysOnBottom = false, visibleOnAllWorkspaces = false, contentProtected = false;
  bool skipTaskbar = false;
  // Kept for the macOS port; ignored on Linux.
  std::string titleBarStyle = "Transparent";
  bool acceptFirstMouse = false, allowLinkPreview = true;
  bool incognito = false, zoomHotkeys = false;
  // The shell's own drop handling stays off so the page's drop zone gets the files.
  bool shellFileDrop = false;
};

struct Configuration {
  std::string productName = "Tarnwick";
  std::string version;
  std::string identifier;
  WindowConfig mainWindow;
  std::string deepLinkScheme = "app-k4pz8wq2mx7r1bte";
  std::string updaterEndpoint;
  std::string updaterPublicKey;  // base64 of a minisign public-key file
  std::vector<std::string> icons;
  // https links, and plain mailto: addresses (a query could attach files or add recipients).
  std::vector<std::string> openerScope = {"https://*", "mailto:*"};
  // The page origin's URI scheme.
  std::string appScheme = "tarnwick";
};

// Builds the compiled-in configuration; throws std::runtime_error when it is invalid
// (for example a non-HTTPS updater endpoint).
Configuration buildConfiguration();

// The page origin, "tarnwick://localhost".
std::string appOrigin(const Configuration& config);

// True when url matches one of the opener's scope patterns ("https://*" is a prefix match);
// a mailto: URL must be a bare address, without "?" query or "#" fragment. No control
// characters or spaces anywhere.
bool openerAllows(const Configuration& config, const std::string& url);

}  // namespace tarnwick::host
