#pragma once
// The web context (data folders, the document-start script) and the views made in it, each
// held at the page boundary: navigations stay on the app's origin, web links go to the
// browser, there is no second window, a crashed web process reloads.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "host/config/configuration.h"
#include "host/platform/main_window.h"
#include "host/platform/opener.h"
#include "host/platform/page_origin.h"
#include "host/platform/task_pool.h"
#include "host/services/event_hub.h"

namespace tarnwick::host::platform {

class WebViews {
 public:
  using Log = std::function<void(const std::string&)>;

  // Links are opened from pool, where waiting for programPath cannot hold up the window.
  WebViews(const PageOrigin& origin, const MainWindow& window, EventHub& events, Log log,
           ProgramPath programPath, TaskPool& pool)
      : origin_(origin),
        window_(window),
        events_(events),
        log_(std::move(log)),
        programPath_(std::move(programPath)),
        pool_(pool) {}
  ~WebViews();
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;

  // Creates the context; localStorage persists in the user's data folder.
  void init(const Configuration& config);
  WebKitWebContext* context() const { return context_; }

  // A new view; automationView marks it as driven by WebDriver.
  WebKitWebView* create(bool automationView);

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer data);
  void openExternally(const std::string& uri);

  const PageOrigin& origin_;
  const MainWindow& window_;
  EventHub& events_;
  Log log_;
  ProgramPath programPath_;
  TaskPool& pool_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* contentManager_ = nullptr;
};

}  // namespace tarnwick::host::platform
