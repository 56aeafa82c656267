#include "host/platform/desktop_folders.h"

#include <glib.h>

namespace tarnwick::host::platform {

std::filesystem::path userDownloadFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir || !*dir) return {};
  // Without a user-dirs entry GLib answers the home folder itself; that is no Downloads folder.
  if (const char* home = g_get_home_dir(); home && std::filesystem::path(dir) == home) return {};
  return dir;
}

}  // namespace tarnwick::host::platform
