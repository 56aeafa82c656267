/*
 * Guesses a media type from a file name through GIO, passing no file contents, and gives an empty
 * string when GIO is uncertain.
 */
#include "host/platform/media_types.h"

#include <gio/gio.h>

namespace tarnwick::host::platform {

std::string mediaTypeForName(const std::string& name) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  if (!type) return {};
  gchar* mime = g_content_type_get_mime_type(type);
  g_free(type);
  if (!mime) return {};
  std::string result = uncertain ? "" : mime;
  g_free(mime);
  return result;
}

}  // namespace tarnwick::host::platform
