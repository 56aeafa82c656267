/*
 * Keeps one theme choice for the window and one for the application, and writes the winner into
 * GTK's process-wide settings. Each setter validates, stores, then applies, so changing the
 * application's theme has no visible effect while the window has its own.
 */
#include "host/platform/appearance.h"

#include <gtk/gtk.h>

#include "host/ipc/command.h"

namespace tarnwick::host::platform {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

std::string themeFrom(const nlohmann::json& value) {
  if (!value.is_null() && value != "light" && value != "dark") {
    // Thrown before the setter assigns, so a refused value leaves the earlier theme in force.
    throw IpcError("theme must be \"light\", \"dark\" or null");
  }
  return value.is_null() ? "" : value.get<std::string>();
}

}  // namespace

void Appearance::setWindowTheme(const nlohmann::json& value) {
  windowTheme_ = themeFrom(value);
  apply();
}

void Appearance::setAppTheme(const nlohmann::json& value) {
  appTheme_ = themeFrom(value);
  apply();
}

std::string Appearance::current() const {
  if (!chosen().empty()) return chosen();
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), kPreferDark, &dark, nullptr);
  return dark ? "dark" : "light";
}

// The page's --background (frontend/styles/index.css): one dark palette serves both
// appearances, so both get the same colour.
std::string Appearance::pageBackground() const { return "#0a0a0a"; }

void Appearance::apply() const {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (chosen().empty()) {
    // Dropping the override lets the desktop's preference show again; writing FALSE here would
    // force light instead.
    gtk_settings_reset_property(settings, kPreferDark);
  } else {
    g_object_set(settings, kPreferDark, chosen() == "dark", nullptr);
  }
}

}  // namespace tarnwick::host::platform
