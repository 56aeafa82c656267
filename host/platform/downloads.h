#pragma once
// Downloads the page starts (its own download links only) go to the downloads folder under a
// free name; a destination counts as taken until its download ends.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "host/downloads/download_names.h"
#include "host/platform/main_window.h"
#include "host/platform/page_origin.h"

namespace tarnwick::host::platform {

class Downloads {
 public:
  using Log = std::function<void(const std::string&)>;

  Downloads(DownloadNames& names, std::function<std::filesystem::path()> folder,
            const PageOrigin& origin, const MainWindow& window, Log log)
      : names_(names),
        folder_(std::move(folder)),
        origin_(origin),
        window_(window),
        log_(std::move(log)) {}
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  void watch(WebKitWebContext* context);

 private:
  static void onStarted(WebKitWebContext*, WebKitDownload* download, gpointer data);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data);
  static void onFailed(WebKitDownload* download, GError* error, gpointer data);
  static void onFinished(WebKitDownload* download, gpointer data);

  DownloadNames& names_;
  std::function<std::filesystem::path()> folder_;
  const PageOrigin& origin_;
  const MainWindow& window_;
  Log log_;
  struct InFlight {
    std::filesystem::path path;
    bool failed = false;
  };
  std::map<WebKitDownload*, InFlight> inFlight_;
};

}  // namespace tarnwick::host::platform
