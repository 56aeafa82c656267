/*
 * Holds the lists of permitted command names and decides whether a given command may run. A
 * command has the form "plugin:service|name"; the service part is cut out first and looked up
 * among the known services, and only then is the full name looked up in the allowed set. The two
 * sets are filled separately, so a command passes only when its service is known and its own name
 * is listed.
 */
#include "host/config/permissions.h"

#include <array>

namespace tarnwick::host {
namespace {

// One capability for every window: each service's default set plus window set_focus,
// window set_theme and app set_app_theme.
constexpr std::array<std::string_view, 100> kShellPermissions = {
    // app (8)
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|set_app_theme",
    "plugin:app|version", "plugin:app|shell_version",
    // deep-link (1)
    "plugin:deep-link|get_current",
    // event (4)
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image (5)
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    // menu (22)
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // opener (2)
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    // path (8)
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // process (2)
    "plugin:process|exit", "plugin:process|restart",
    // resources (1)
    "plugin:resources|close",
    // tray (11)
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // updater (4)
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    // webview (4)
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    // window (28)
    "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|set_focus", "plugin:window|set_theme",
    "plugin:window|theme", "plugin:window|title"};

// The stated size has to follow the list: one name too many does not compile, while a size too
// large pads the array with empty names.
constexpr std::array<std::string_view, 4> kProcessingCommands = {
    "plugin:processing|save", "plugin:processing|read", "plugin:processing|release",
    "plugin:processing|prepare"};

// The files handed over at launch: listed, then read once each by token.
constexpr std::array<std::string_view, 2> kOpenedFileCommands = {"plugin:opened-files|pending",
                                                                 "plugin:opened-files|read"};

}  // namespace

// These spans view arrays with static storage, so callers may keep them for the life of the
// program.
std::span<const std::string_view> shellPermissions() { return kShellPermissions; }
std::span<const std::string_view> processingCommands() { return kProcessingCommands; }
std::span<const std::string_view> openedFileCommands() { return kOpenedFileCommands; }

// Gives "window" for "plugin:window|title". The result is empty when the prefix or the bar is
// missing, or when nothing stands before or after the bar, as in "plugin:|title" and
// "plugin:window|". Callers take empty to mean that the command belongs to no service.
std::string serviceOf(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return {};
  command.remove_prefix(prefix.size());
  // The first bar splits the command, so a further bar stays part of the name.
  auto bar = command.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == command.size()) return {};
  return std::string(command.substr(0, bar));
}

// Duplicates in the allowed list collapse in the set. The list is not compared with the services
// here, so an allowed command of an unknown service is accepted now and answered with NotFound by
// check.
Permissions::Permissions(std::vector<std::string> allowed,
                         std::set<std::string, std::less<>> services)
    : allowed_(allowed.begin(), allowed.end()), services_(std::move(services)) {}

AclDecision Permissions::check(std::string_view command) const {
  const std::string service = serviceOf(command);
  // This test comes first so that an unknown service is told apart from a known one with an
  // unlisted command. With the lists above, "plugin:window|close" gives NotAllowed because
  // "window" is known, while a bare "close" has no service and gives NotFound.
  if (service.empty() || !services_.count(service)) return AclDecision::NotFound;
  return allowed_.count(command) ? AclDecision::Allowed : AclDecision::NotAllowed;
}

// Makes services known without permitting anything: an extra command must also be in the allowed
// list to pass the check.
std::set<std::string, std::less<>> knownServices(const std::vector<std::string>& extraCommands) {
  // Names must match the text between "plugin:" and the bar exactly, including case. A new command
  // table needs its service added here, or its commands are answered with NotFound.
  std::set<std::string, std::less<>> services = {
      "single-instance", "deep-link",   "updater", "opener",    "process", "path", "event",
      "window",          "webview",     "app",     "resources", "image",   "menu", "tray",
      "processing",      "opened-files"};
  for (const auto& command : extraCommands) {
    // An extra "plugin:probe|run" adds "probe"; a name without the plugin form adds nothing, and a
    // service already present is left as it is.
    if (auto service = serviceOf(command); !service.empty()) services.insert(service);
  }
  return services;
}

}  // namespace tarnwick::host
