/*
 * Turns paths into file URIs and asks the session bus's file manager to select them; if that call
 * fails, the first file's folder is opened instead. The bus error is then dropped, so the caller
 * sees only the fallback's result. The bus calls block their thread, which is why this belongs off
 * the main one.
 */
#include "host/platform/file_manager.h"

#include <gio/gio.h>

#include "host/platform/opener.h"

namespace tarnwick::host::platform {
namespace {

// Long enough for a file manager that D-Bus activation starts first.
constexpr int kCallTimeoutMs = 10000;

// Gives "" for a path GLib cannot convert, such as a relative one; the caller treats that as a
// failure.
std::string fileUri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

std::optional<std::string> showItems(const std::vector<std::string>& uris) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    return message;
  }
  std::vector<const gchar*> list;
  for (const auto& uri : uris) list.push_back(uri.c_str());
  // The ^as format reads a null-terminated array. The pointers borrow from uris, which outlives
  // the call.
  list.push_back(nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", list.data(), ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return std::nullopt;
  }
  std::string message = error ? error->message : "the file manager did not answer";
  g_clear_error(&error);
  return message;
}

}  // namespace

std::optional<std::string> revealInFileManager(const std::vector<std::filesystem::path>& files,
                                               const std::optional<std::string>& path) {
  if (files.empty()) return "no file was named";
  std::vector<std::string> uris;
  for (const auto& file : files) {
    uris.push_back(fileUri(file));
    if (uris.back().empty()) return "the file has no address";
  }
  // An empty optional means success, so the negation is the good case.
  if (!showItems(uris)) return std::nullopt;
  // No file manager on the bus: the folder opens in whatever the desktop opens folders with.
  return openWithDefaultApp(fileUri(files.front().parent_path()), path);
}

}  // namespace tarnwick::host::platform
