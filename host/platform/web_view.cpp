#include "host/platform/web_view.h"

#include <cstdlib>
#include <string_view>

#include "host/platform/main_thread.h"
#include "host/platform/opener.h"

namespace tarnwick::host::platform {
namespace {

// Runs before any page script: marks the page and installs the delivery function the host
// calls for events and channels. frontend/shell/ipc.ts registers its callbacks here.
constexpr const char* kDocumentStartScript = R"JS(
window.isDesktopShell = true;
(function () {
  if (window.__TARNWICK_IPC__) return;
  var callbacks = new Map();
  window.__TARNWICK_IPC__ = {
    callbacks: callbacks,
    nextId: 1,
    deliver: function (id, payload) {
      var cb = callbacks.get(id);
      if (cb) { try { cb(payload); } catch (e) { console.error(e); } }
    }
  };
})();
)JS";

bool isWebLink(const std::string& uri) {
  return uri.starts_with("http://") || uri.starts_with("https://");
}

bool compositingWanted() {
  // Off by default: it costs about a third of the web process's memory and buys nothing
  // for this page (see bench/host). TARNWICK_COMPOSITING=1 turns it on.
  const char* value = std::getenv("TARNWICK_COMPOSITING");
  return value && std::string_view(value) == "1";
}

}  // namespace

WebViews::~WebViews() {
  if (contentManager_) g_object_unref(contentManager_);
}

void WebViews::init(const Configuration& config) {
  gchar* dataDir = g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr);
  gchar* cacheDir = g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataDir, "base-cache-directory", cacheDir, nullptr);
  g_free(dataDir);
  g_free(cacheDir);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  contentManager_ = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kDocumentStartScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contentManager_, script);
  webkit_user_script_unref(script);
}

WebKitWebView* WebViews::create(bool automationView) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!compositingWanted()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* created = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", contentManager_,
      "settings", settings, "is-controlled-by-automation", automationView ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(created, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(created, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(created, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(created, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  return created;
}

// The navigation is refused at once; the PATH may still be on its way from the login shell,
// so it is awaited on the pool and the browser started back on the main thread.
void WebViews::openExternally(const std::string& uri) {
  pool_.submit([this, uri] {
    std::optional<std::string> path = programPath_ ? programPath_() : std::nullopt;
    postToMain([this, uri, path = std::move(path)] {
      if (auto failure = openWithDefaultApp(uri, path)) {
        log_("cannot open " + uri + ": " + (failure->empty() ? "no handler" : *failure));
      }
    });
  });
}

gboolean WebViews::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebViews*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A frame inside the page must not turn a response it cannot show into a download.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        !webkit_response_policy_decision_is_mime_type_supported(response)) {
      self->log_("download from a frame refused");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->origin_.owns(uri)) {
    return FALSE;
  }
  // Blob and data URLs become downloads only when the page clicks its own download link;
  // a frame loading one (or a script assigning one) is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (uri.starts_with("blob:") || uri.starts_with("data:"))) {
    const bool ownLink = webkit_navigation_action_get_navigation_type(action) ==
                             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         !webkit_navigation_action_get_frame_name(action);
    if (ownLink && self->origin_.shownIn(self->window_.view())) {
      webkit_policy_decision_download(decision);
    } else {
      self->log_("download of " + uri.substr(0, 5) + " URL refused");
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  // Never leave the app's origin: links go to the browser, anything else (a dropped file,
  // a stray redirect) is ignored so the workspace is not lost.
  if (isWebLink(uri) && webkit_navigation_action_is_user_gesture(action)) {
    self->openExternally(uri);
  } else if (!isWebLink(uri)) {
    self->log_("navigation to " + uri + " blocked");
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* WebViews::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (isWebLink(uri)) static_cast<WebViews*>(data)->openExternally(uri);
  return nullptr;  // one window only
}

void WebViews::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has no listeners yet; the old page's callbacks are gone.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebViews*>(data)->events_.reset();
}

void WebViews::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
  static_cast<WebViews*>(data)->log_(std::string("web process ended (") +
                                     (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory") +
                                     "); reloading");
  webkit_web_view_reload(view);
}

}  // namespace tarnwick::host::platform
