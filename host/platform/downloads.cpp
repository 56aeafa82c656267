/*
 * Screens each download the web context starts, then tracks accepted ones by their WebKitDownload
 * pointer. Choosing a destination reserves a name and adds an inFlight_ entry, a failure marks
 * that entry, and finishing releases the name and drops the entry.
 */
#include "host/platform/downloads.h"

namespace tarnwick::host::platform {

void Downloads::watch(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(onStarted), this);
}

void Downloads::onStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  WebKitWebView* view = self->window_.view();
  // With no window, both views can be null and compare equal; shownIn(nullptr) is false, so the
  // download is still refused.
  if (webkit_download_get_web_view(download) != view || !self->origin_.shownIn(view)) {
    self->log_("download refused: not from the app's own page");
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  // Connected only after the check above, so cancelling a refused download never reaches these
  // handlers.
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), self);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), self);
  g_signal_connect(download, "finished", G_CALLBACK(onFinished), self);
}

gboolean Downloads::onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  const auto folder = self->folder_();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto path = self->names_.reserve(folder, suggested ? suggested : "");
  self->inFlight_[download] = {path, false};
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void Downloads::onFailed(WebKitDownload* download, GError* error, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  auto it = self->inFlight_.find(download);
  // A failure before a destination was chosen has no entry, so the log line then carries no file
  // name.
  self->log_(std::string("download failed") +
             (it != self->inFlight_.end() ? " (" + it->second.path.filename().string() + ")" : "") +
             ": " + (error ? error->message : ""));
  if (it != self->inFlight_.end()) it->second.failed = true;
}

void Downloads::onFinished(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  auto it = self->inFlight_.find(download);
  // WebKit emits "finished" after "failed" as well, so cleanup happens here for both outcomes; the
  // failed flag keeps a broken download from being recorded as saved.
  if (it == self->inFlight_.end()) return;
  self->names_.release(it->second.path);
  if (!it->second.failed) self->names_.recordSaved(it->second.path);
  self->inFlight_.erase(it);
}

}  // namespace tarnwick::host::platform
