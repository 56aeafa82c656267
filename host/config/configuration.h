#pragma once
// Everything the host knows about the program, fixed at build time. Built once per start on
// the configuration thread and read-only afterwards.
#include <string>
#include <vector>

namespace tarnwick::host {

// What the main window is built with; only what the window shell reads.
struct WindowConfig {
  std::string title = "Tarnwick";
  int width = 1080, height = 720;       // inner size, logical pixels
  int minWidth = 900, minHeight = 600;  // no maximum
  bool centered = true;
  bool resizable = true, closable = true;
  bool focus = true, decorations = true, alwaysOnTop = false, skipTaskbar = false;
};

struct Configuration {
  std::string productName = "Tarnwick";
  std::string version;
  std::string identifier;
  WindowConfig mainWindow;
  std::string deepLinkScheme = "app-k4pz8wq2mx7r1bte";
  std::string updaterEndpoint;
  std::string updaterPublicKey;  // base64 of a minisign public-key file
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
