#pragma once
// The page's script dialogs: alerts become a modal message box over the main window; the
// others keep WebKit's handling. Under WebDriver every dialog is left to it.
#include <webkit2/webkit2.h>

#include <string>

#include "host/platform/main_window.h"

namespace tarnwick::host::platform {

struct DialogSetup {
  std::string title;        // the message box's title (the product name)
  bool automation = false;  // WebDriver sees and accepts the dialogs itself
  bool logAlerts = false;   // test mode: dialog texts also go to the standard error stream
};

class ScriptDialogs {
 public:
  ScriptDialogs(DialogSetup setup, const MainWindow& window)
      : setup_(std::move(setup)), window_(window) {}
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  void watch(WebKitWebView* view);

 private:
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);

  DialogSetup setup_;
  const MainWindow& window_;
};

}  // namespace tarnwick::host::platform
