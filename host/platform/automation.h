#pragma once
// WebDriver automation ("--automation"): a session asks for the view, and the main window is
// created around it then (and not at start-up).
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace tarnwick::host::platform {

class Automation {
 public:
  // viewForSession returns the main view, creating the window for it when there is none.
  Automation(std::string productName, std::function<WebKitWebView*()> viewForSession)
      : productName_(std::move(productName)), viewForSession_(std::move(viewForSession)) {}
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

  void allowIn(WebKitWebContext* context);

 private:
  static void onStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* onCreateView(WebKitAutomationSession*, gpointer data);

  std::string productName_;
  std::function<WebKitWebView*()> viewForSession_;
};

}  // namespace tarnwick::host::platform
