#pragma once
// The one window, labelled "main", and the web view it holds. Closing it ends the event loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "host/config/configuration.h"

namespace tarnwick::host::platform {

class MainWindow {
 public:
  // closeWithView: the view's "close" (WebDriver closing its session) closes the window.
  MainWindow(const WindowConfig& config, bool closeWithView)
      : config_(config), closeWithView_(closeWithView) {}
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Builds the window around view and shows it; loads startUri unless it is empty. Window and
  // view are painted in background ("#rrggbb") until the page draws. activationToken: the
  // launcher's token when GTK has not taken one from DESKTOP_STARTUP_ID itself.
  void create(WebKitWebView* view, const std::string& startUri,
              const std::string& background = "#0a0a0a", const std::string& activationToken = "");
  // Brings the window to the front with keyboard focus, with the activation token of the
  // launch that asked (the display server may refuse focus without one); nothing when there
  // is no window.
  void present(const std::string& activationToken = "");
  // At the end of the loop: destroys the window without ending the loop again.
  void destroy();

  const WindowConfig& config() const { return config_; }
  GtkWidget* window() const { return window_; }  // null before create() and once closed
  WebKitWebView* view() const { return view_; }
  // The window, or IpcError "window not found".
  GtkWindow* require() const;

 private:
  const WindowConfig& config_;
  bool closeWithView_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace tarnwick::host::platform
