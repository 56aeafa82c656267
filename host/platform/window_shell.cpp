#include "host/platform/window_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/ipc/wire.h"
#include "host/platform/task_pool.h"
#include "host/platform/window_icon.h"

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

template <typename T>
struct GObjectRef {
  T* ptr = nullptr;
  explicit GObjectRef(T* p) : ptr(p) {}
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

std::string uriPath(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return "/";
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path.empty() ? "/" : path;
}

// The page's own scheme for scripts, styles, images and calls; blob: and data: for images
// (and fonts) only; nothing remote, no frames, no plugins. Inline scripts of the boot page
// (the pre-paint theme script) are admitted by their hashes.
std::string buildContentSecurityPolicy(const std::string& scheme, const AssetTable& assets) {
  std::string hashes;
  if (auto index = assets.lookup("/index.html")) {
    const std::string html(index->bytes.begin(), index->bytes.end());
    for (std::size_t pos = 0; (pos = html.find("<script", pos)) != std::string::npos;) {
      const std::size_t close = html.find('>', pos);
      const std::size_t end = html.find("</script>", close);
      if (close == std::string::npos || end == std::string::npos) break;
      const std::string attributes = html.substr(pos, close - pos);
      if (attributes.find(" src=") == std::string::npos) {
        const std::string body = html.substr(close + 1, end - close - 1);
        GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
        g_checksum_update(sum, reinterpret_cast<const guchar*>(body.data()),
                          static_cast<gssize>(body.size()));
        guint8 digest[32];
        gsize length = sizeof digest;
        g_checksum_get_digest(sum, digest, &length);
        g_checksum_free(sum);
        gchar* encoded = g_base64_encode(digest, length);
        hashes += std::string(" 'sha256-") + encoded + "'";
        g_free(encoded);
      }
      pos = end;
    }
  }
  const std::string self = scheme + ":";
  return "default-src 'none'; script-src " + self + hashes + "; style-src " + self +
         " 'unsafe-inline'; img-src " + self + " blob: data:; font-src " + self +
         " data:; connect-src " + self + " blob: data:; media-src " + self +
         " blob:; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
         "base-uri 'none'; form-action 'none'";
}

std::string requireLabel(const nlohmann::json& args) {
  auto it = args.find("label");
  if (it != args.end() && it->is_string() && it->get<std::string>() != "main") {
    throw IpcError("window not found");
  }
  return "main";
}

}  // namespace

struct WindowShell::Impl {
  ShellSetup setup;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* contentManager = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  TaskPool pool{32};
  std::function<void(const std::string&)> onWindowError;
  std::string windowTheme;  // "", "light" or "dark"
  std::string appTheme;
  bool initialised = false;

  // Ordered page delivery: one queue, drained by one idle source at a time.
  std::mutex deliverMutex;
  std::vector<std::pair<std::int64_t, std::string>> deliverQueue;
  bool drainScheduled = false;

  // Download destinations in flight, so their names count as taken until they end.
  std::map<WebKitDownload*, std::filesystem::path> downloads;

  void log(const std::string& line) {
    if (setup.log) setup.log(line);
  }

  // --- posting to the main loop -----------------------------------------------------------
  static gboolean runPosted(gpointer data) {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
    (*fn)();
    return G_SOURCE_REMOVE;
  }
  static void post(std::function<void()> fn) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runPosted,
                               new std::function<void()>(std::move(fn)), nullptr);
  }
  static void postIdle(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(fn)),
                    nullptr);
  }

  // --- delivery -----------------------------------------------------------------------------
  void enqueueDelivery(std::int64_t id, const nlohmann::json& payload) {
    std::string text = payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(deliverMutex);
    deliverQueue.emplace_back(id, std::move(text));
    if (!drainScheduled) {
      drainScheduled = true;
      postIdle([this] { drainDeliveries(); });
    }
  }

  void drainDeliveries() {
    std::vector<std::pair<std::int64_t, std::string>> batch;
    {
      std::lock_guard lock(deliverMutex);
      batch.swap(deliverQueue);
      drainScheduled = false;
    }
    if (!view || batch.empty()) return;
    std::string script = "(function(d){if(!d)return;";
    for (const auto& [id, payload] : batch) {
      script += "d.deliver(" + std::to_string(id) + "," + payload + ");";
    }
    script += "})(window.__TARNWICK_IPC__);";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // --- scheme requests ------------------------------------------------------------------------
  // Set once in init(), before the first request; served with every reply.
  static std::string& contentSecurityPolicy() {
    static std::string policy;
    return policy;
  }

  static void finish(WebKitURISchemeRequest* request, const Reply& reply) {
    GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
    webkit_uri_scheme_response_set_content_type(response, reply.mediaType.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers given here replace WebKit's own, so the media type goes in them too.
    soup_message_headers_append(headers, "Content-Type", reply.mediaType.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Content-Security-Policy",
                                contentSecurityPolicy().c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Finishes on the main thread and drops the reference taken when the request was queued.
  static void finishLater(WebKitURISchemeRequest* request, Reply reply) {
    post([request, reply = std::move(reply)] {
      finish(request, reply);
      g_object_unref(request);
    });
  }

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->handleSchemeRequest(request);
  }

  void handleSchemeRequest(WebKitURISchemeRequest* request) {
    const std::string path = uriPath(webkit_uri_scheme_request_get_uri(request));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (auto command = commandFromPath(path)) {
      if (!method || std::string_view(method) != "POST") {
        finish(request, Reply::error(405, "IPC requests must be POST"));
        return;
      }
      if (!fromOwnPage(request)) {
        log("IPC refused: " + *command + " from outside the app's own page");
        finish(request, Reply::error(403, *command + " not allowed from this page"));
        return;
      }
      handleIpc(request, *command);
      return;
    }
    g_object_ref(request);
    pool.submit([this, request, path] {
      Reply reply;
      try {
        if (auto asset = setup.assets->lookup(path)) {
          reply.mediaType = asset->mediaType;
          reply.body.assign(asset->bytes.begin(), asset->bytes.end());
        } else {
          reply = Reply::error(404, "not found: " + path);
        }
      } catch (const std::exception& e) {
        reply = Reply::error(500, e.what());
      }
      finishLater(request, std::move(reply));
    });
  }

  // Only our own view, showing our own page in its main frame, may call commands; a frame of
  // another origin inside it gives itself away by its Origin header.
  bool fromOwnPage(WebKitURISchemeRequest* request) const {
    WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
    if (!caller || caller != view) return false;
    const char* shown = webkit_web_view_get_uri(view);
    if (!shown || !ownOrigin(shown) || std::string_view(shown) == "about:blank") return false;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      const char* origin = soup_message_headers_get_one(headers, "Origin");
      if (origin && appOrigin(*setup.config) != origin) return false;
    }
    return true;
  }

  void handleIpc(WebKitURISchemeRequest* request, const std::string& command) {
    CommandRouter::Route route;
    try {
      route = setup.router->resolve(command);
    } catch (const IpcError& e) {
      finish(request, Reply::error(403, e.what()));
      return;
    }
    std::optional<std::string> argsHeader, filesHeader;
    goffset declared = -1;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      if (const char* v = soup_message_headers_get_one(headers, kArgsHeader.data())) argsHeader = v;
      if (const char* v = soup_message_headers_get_one(headers, kFilesHeader.data()))
        filesHeader = v;
      declared = soup_message_headers_get_content_length(headers);
    }
    const std::uint64_t limit = setup.maxRequestBody;
    if (declared > 0 && static_cast<std::uint64_t>(declared) > limit) {
      finish(request, Reply::error(413, bodyTooLargeMessage(limit)));
      return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body) g_object_ref(body);
    g_object_ref(request);
    // The body is read on the pool, never on the main thread.
    pool.submit(
        [this, request, body, limit, route = std::move(route), command, argsHeader, filesHeader] {
          std::vector<std::uint8_t> bytes;
          bool tooLarge = false;
          std::string readError;
          if (body) {
            std::vector<std::uint8_t> chunk(1 << 20);
            for (;;) {
              GError* error = nullptr;
              gssize n = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, &error);
              if (n < 0) {
                readError = error ? error->message : "read failed";
                if (error) g_error_free(error);
                break;
              }
              if (n == 0) break;
              if (bytes.size() + static_cast<std::size_t>(n) > limit) {
                tooLarge = true;
                break;
              }
              bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
            }
            g_input_stream_close(body, nullptr, nullptr);
            g_object_unref(body);
          }
          if (tooLarge) return finishLater(request, Reply::error(413, bodyTooLargeMessage(limit)));
          if (!readError.empty()) {
            return finishLater(request, Reply::error(400, "cannot read the request: " + readError));
          }
          IpcRequest ipc;
          try {
            ipc = decodeRequest(command, argsHeader, filesHeader, std::move(bytes));
          } catch (const std::exception& e) {
            return finishLater(request, Reply::error(400, e.what()));
          }
          auto runIt = [this, route, ipc = std::move(ipc)]() {
            HostContext context(*setup.events,
                                [this](const std::function<void()>& fn) { runOnMainSync(fn); });
            return CommandRouter::run(route, ipc, context);
          };
          if (route.thread == HandlerThread::Main) {
            post([request, runIt = std::move(runIt)]() mutable {
              Reply reply = runIt();
              finish(request, reply);
              g_object_unref(request);
            });
          } else {
            finishLater(request, runIt());
          }
        });
  }

  void runOnMainSync(const std::function<void()>& fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
      fn();
      return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    post([&] {
      try {
        fn();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
  }

  // --- navigation guard, new windows, alerts ---------------------------------------------------
  bool ownOrigin(const std::string& uri) const {
    const std::string origin = appOrigin(*setup.config);
    return uri == origin || uri.starts_with(origin + "/") || uri == "about:blank";
  }

  bool pageOnOwnOrigin() const {
    const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
    return shown && ownOrigin(shown);
  }

  static bool isWebLink(const std::string& uri) {
    return uri.starts_with("http://") || uri.starts_with("https://");
  }

  void openExternally(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      log("cannot open " + uri + ": " + (error ? error->message : "no handler"));
      if (error) g_error_free(error);
    }
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // A frame inside the page must not turn a response it cannot show into a download.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !webkit_response_policy_decision_is_mime_type_supported(response)) {
        self->log("download from a frame refused");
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
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->ownOrigin(uri)) {
      return FALSE;
    }
    // Blob and data URLs become downloads only when the page clicks its own download link;
    // a frame loading one (or a script assigning one) is ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.starts_with("blob:") || uri.starts_with("data:"))) {
      const bool ownLink = webkit_navigation_action_get_navigation_type(action) ==
                               WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                           !webkit_navigation_action_get_frame_name(action);
      if (ownLink && self->pageOnOwnOrigin()) {
        webkit_policy_decision_download(decision);
      } else {
        self->log("download of " + uri.substr(0, 5) + " URL refused");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // Never leave the app's origin: links go to the browser, anything else (a dropped file,
    // a stray redirect) is ignored so the workspace is not lost.
    if (isWebLink(uri) && webkit_navigation_action_is_user_gesture(action)) {
      self->openExternally(uri);
    } else if (!isWebLink(uri)) {
      self->log("navigation to " + uri + " blocked");
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* message = webkit_script_dialog_get_message(dialog);
    const auto kind = webkit_script_dialog_get_dialog_type(dialog);
    if (self->setup.logAlerts) {
      const char* name = kind == WEBKIT_SCRIPT_DIALOG_ALERT     ? "alert"
                         : kind == WEBKIT_SCRIPT_DIALOG_CONFIRM ? "confirm"
                         : kind == WEBKIT_SCRIPT_DIALOG_PROMPT  ? "prompt"
                                                                : "beforeunload";
      std::cerr << "[alert] " << name << ": " << (message ? message : "") << std::endl;
    }
    // WebDriver sees and accepts the dialog itself.
    if (self->setup.automation || kind != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(self->window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                               GTK_BUTTONS_OK, "%s", message ? message : "");
    gtk_window_set_title(GTK_WINDOW(box), self->setup.config->productName.c_str());
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer dlg) {
                       auto* script = static_cast<WebKitScriptDialog*>(dlg);
                       webkit_script_dialog_close(script);
                       webkit_script_dialog_unref(script);
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     dialog);
    gtk_widget_show(box);
    (void)view;
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (isWebLink(uri)) self->openExternally(uri);
    return nullptr;  // one window only
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has no listeners yet; the old page's callbacks are gone.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->setup.events->reset();
  }

  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    static_cast<Impl*>(data)->log(std::string("web process ended (") +
                                  (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory") +
                                  "); reloading");
    webkit_web_view_reload(view);
  }

  // --- downloads --------------------------------------------------------------------------------
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (webkit_download_get_web_view(download) != self->view || !self->pageOnOwnOrigin()) {
      self->log("download refused: not from the app's own page");
      webkit_download_cancel(download);
      return;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), self);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), self);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), self);
  }

  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto folder = self->setup.downloadFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto path = self->setup.downloads->reserve(folder, suggested ? suggested : "");
    self->downloads[download] = path;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  static void onDownloadFailed(WebKitDownload* download, GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto it = self->downloads.find(download);
    self->log(std::string("download failed") +
              (it != self->downloads.end() ? " (" + it->second.filename().string() + ")" : "") +
              ": " + (error ? error->message : ""));
  }

  static void onDownloadFinished(WebKitDownload* download, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto it = self->downloads.find(download);
    if (it == self->downloads.end()) return;
    self->setup.downloads->release(it->second);
    self->downloads.erase(it);
  }

  // --- the window ------------------------------------------------------------------------------
  WebKitWebView* makeView(bool automationView) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!compositingWanted()) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    auto* created = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                 "user-content-manager", contentManager, "settings",
                                                 settings, "is-controlled-by-automation",
                                                 automationView ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(created, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(created, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(created, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(created, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(created, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    return created;
  }

  static bool compositingWanted() {
    // Off by default: it costs about a third of the web process's memory and buys nothing
    // for this page (see bench/host). TARNWICK_COMPOSITING=1 turns it on.
    const char* value = std::getenv("TARNWICK_COMPOSITING");
    return value && std::string_view(value) == "1";
  }

  void createWindow(WebKitWebView* withView, bool loadStartPage) {
    const WindowConfig& wc = setup.config->mainWindow;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
    GdkGeometry limits{};
    limits.min_width = wc.minWidth;
    limits.min_height = wc.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window),
                            wc.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), wc.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window), wc.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc.skipTaskbar);
    if (GdkPixbuf* icon = windowIconPixbuf()) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       self->window = nullptr;
                       self->view = nullptr;
                       gtk_main_quit();  // closing the last window ends the program
                     }),
                     this);
    view = withView ? withView : makeView(false);
    if (setup.automation) {
      g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (self->window) gtk_widget_destroy(self->window);
                       }),
                       this);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (loadStartPage) {
      const std::string uri = appOrigin(*setup.config) + "/";
      webkit_web_view_load_uri(view, uri.c_str());
    }
    gtk_widget_show_all(window);
    if (wc.focus) gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->view) return self->view;
    WebKitWebView* created = self->makeView(true);
    self->createWindow(created, false);
    return created;
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->setup.config->productName.c_str());
    webkit_application_info_set_version(info, 2, 0, 6);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), self);
  }

  void present() {
    if (!window) return;
    gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
    if (GdkWindow* gdk = gtk_widget_get_window(window)) {
      gdk_window_show(gdk);
      gdk_window_raise(gdk);
      gdk_window_focus(gdk, GDK_CURRENT_TIME);
    }
    if (view) gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  void applyTheme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const std::string& chosen = !windowTheme.empty() ? windowTheme : appTheme;
    if (chosen.empty()) {
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    } else {
      g_object_set(settings, "gtk-application-prefer-dark-theme", chosen == "dark", nullptr);
    }
  }

  GtkWidget* requireWindow() {
    if (!window) throw IpcError("window not found");
    return window;
  }

  nlohmann::json monitorJson(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {{"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
            {"size", {{"width", geometry.width * scale}, {"height", geometry.height * scale}}},
            {"position", {{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
            {"scaleFactor", scale}};
  }
};

WindowShell::WindowShell(ShellSetup setup) : impl_(std::make_unique<Impl>()) {
  impl_->setup = std::move(setup);
}

WindowShell::~WindowShell() {
  impl_->pool.stop();
  if (impl_->contentManager) g_object_unref(impl_->contentManager);
}

void WindowShell::init(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) {
    throw std::runtime_error("cannot open the display (is DISPLAY set?)");
  }
  Impl& s = *impl_;
  const Configuration& config = *s.setup.config;
  g_set_prgname(config.productName.c_str());
  g_set_application_name(config.productName.c_str());

  // localStorage (the theme, a deep link across an update) persists across runs.
  gchar* dataDir = g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr);
  gchar* cacheDir = g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataDir, "base-cache-directory", cacheDir, nullptr);
  g_free(dataDir);
  g_free(cacheDir);
  s.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  Impl::contentSecurityPolicy() = buildContentSecurityPolicy(config.appScheme, *s.setup.assets);
  webkit_web_context_register_uri_scheme(s.context, config.appScheme.c_str(), Impl::onSchemeRequest,
                                         &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.appScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.appScheme.c_str());

  g_signal_connect(s.context, "download-started", G_CALLBACK(Impl::onDownloadStarted), &s);
  if (s.setup.automation) {
    webkit_web_context_set_automation_allowed(s.context, TRUE);
    g_signal_connect(s.context, "automation-started", G_CALLBACK(Impl::onAutomationStarted), &s);
  }

  s.contentManager = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kDocumentStartScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(s.contentManager, script);
  webkit_user_script_unref(script);

  s.setup.events->setDeliver(
      [&s](std::int64_t id, const nlohmann::json& payload) { s.enqueueDelivery(id, payload); });
  s.initialised = true;
}

void WindowShell::run(const std::function<void(const std::string&)>& onWindowError) {
  Impl& s = *impl_;
  s.onWindowError = onWindowError;
  if (!s.setup.automation) {
    Impl::postIdle([&s] {
      try {
        s.createWindow(nullptr, true);
      } catch (const std::exception& e) {
        if (s.onWindowError) s.onWindowError(e.what());
        gtk_main_quit();
      }
    });
  }
  // Termination requests end the loop normally, so the clean-up (socket file) still runs.
  std::vector<guint> signalSources;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    signalSources.push_back(g_unix_signal_add(
        sig,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr));
  }
  gtk_main();
  for (guint source : signalSources) g_source_remove(source);
  s.setup.events->setDeliver({});
  if (s.window) {
    GtkWidget* window = s.window;
    s.window = nullptr;
    s.view = nullptr;
    g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &s);
    gtk_widget_destroy(window);
  }
}

void WindowShell::quit() {
  Impl::post([] { gtk_main_quit(); });
}

void WindowShell::present() {
  Impl* s = impl_.get();
  Impl::post([s] { s->present(); });
}

void WindowShell::post(std::function<void()> fn) { Impl::post(std::move(fn)); }

void WindowShell::runOnMainSync(const std::function<void()>& fn) { impl_->runOnMainSync(fn); }

void WindowShell::registerCommands(CommandRegistry& registry) {
  Impl* s = impl_.get();
  const Configuration& config = *s->setup.config;
  auto onMain = [&registry](const std::string& name,
                            std::function<nlohmann::json(const nlohmann::json&)> fn) {
    registry.add(
        name, HandlerThread::Main,
        [fn = std::move(fn)](const IpcRequest& req, CommandContext&) { return fn(req.args); });
  };
  auto windowQuery = [&](const std::string& name, std::function<nlohmann::json(GtkWindow*)> fn) {
    onMain("plugin:window|" + name, [s, fn = std::move(fn)](const nlohmann::json& args) {
      requireLabel(args);
      return fn(GTK_WINDOW(s->requireWindow()));
    });
  };

  windowQuery("set_focus", [s](GtkWindow*) -> nlohmann::json {
    s->present();
    return nullptr;
  });
  onMain("plugin:window|set_theme", [s](const nlohmann::json& args) -> nlohmann::json {
    requireLabel(args);
    auto value = args.value("value", nlohmann::json());
    if (!value.is_null() && value != "light" && value != "dark") {
      throw IpcError("theme must be \"light\", \"dark\" or null");
    }
    s->windowTheme = value.is_null() ? "" : value.get<std::string>();
    s->applyTheme();
    return nullptr;
  });
  windowQuery("theme", [s](GtkWindow*) -> nlohmann::json {
    const std::string& chosen = !s->windowTheme.empty() ? s->windowTheme : s->appTheme;
    if (!chosen.empty()) return chosen;
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  });
  onMain("plugin:app|set_app_theme", [s](const nlohmann::json& args) -> nlohmann::json {
    auto value = args.value("theme", nlohmann::json());
    if (!value.is_null() && value != "light" && value != "dark") {
      throw IpcError("theme must be \"light\", \"dark\" or null");
    }
    s->appTheme = value.is_null() ? "" : value.get<std::string>();
    s->applyTheme();
    return nullptr;
  });
  windowQuery("title", [](GtkWindow* w) -> nlohmann::json {
    const char* title = gtk_window_get_title(w);
    return title ? title : "";
  });
  windowQuery("inner_size", [s](GtkWindow* w) -> nlohmann::json {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GtkWidget* content = s->view ? GTK_WIDGET(s->view) : GTK_WIDGET(w);
    return {{"width", gtk_widget_get_allocated_width(content) * scale},
            {"height", gtk_widget_get_allocated_height(content) * scale}};
  });
  windowQuery("outer_size", [](GtkWindow* w) -> nlohmann::json {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
      gdk_window_get_frame_extents(gdk, &frame);
    return {{"width", frame.width * scale}, {"height", frame.height * scale}};
  });
  windowQuery("inner_position", [](GtkWindow* w) -> nlohmann::json {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
    return {{"x", x * scale}, {"y", y * scale}};
  });
  windowQuery("outer_position", [](GtkWindow* w) -> nlohmann::json {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
      gdk_window_get_frame_extents(gdk, &frame);
    return {{"x", frame.x * scale}, {"y", frame.y * scale}};
  });
  windowQuery("scale_factor", [](GtkWindow* w) -> nlohmann::json {
    return gtk_widget_get_scale_factor(GTK_WIDGET(w));
  });
  windowQuery("is_focused",
              [](GtkWindow* w) -> nlohmann::json { return gtk_window_is_active(w) == TRUE; });
  windowQuery("is_visible", [](GtkWindow* w) -> nlohmann::json {
    return gtk_widget_is_visible(GTK_WIDGET(w)) == TRUE;
  });
  windowQuery("is_maximized",
              [](GtkWindow* w) -> nlohmann::json { return gtk_window_is_maximized(w) == TRUE; });
  windowQuery("is_minimized", [](GtkWindow* w) -> nlohmann::json {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
  windowQuery("is_fullscreen", [](GtkWindow* w) -> nlohmann::json {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  });
  windowQuery("is_resizable",
              [](GtkWindow* w) -> nlohmann::json { return gtk_window_get_resizable(w) == TRUE; });
  windowQuery("is_decorated",
              [](GtkWindow* w) -> nlohmann::json { return gtk_window_get_decorated(w) == TRUE; });
  windowQuery("is_closable",
              [](GtkWindow* w) -> nlohmann::json { return gtk_window_get_deletable(w) == TRUE; });
  windowQuery("is_maximizable",
              [](GtkWindow* w) -> nlohmann::json { return gtk_window_get_resizable(w) == TRUE; });
  windowQuery("is_minimizable", [](GtkWindow*) -> nlohmann::json { return true; });
  windowQuery("is_enabled", [](GtkWindow* w) -> nlohmann::json {
    return gtk_widget_get_sensitive(GTK_WIDGET(w)) == TRUE;
  });
  windowQuery("is_always_on_top",
              [&config](GtkWindow*) -> nlohmann::json { return config.mainWindow.alwaysOnTop; });
  windowQuery("internal_toggle_maximize", [](GtkWindow* w) -> nlohmann::json {
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
    return nullptr;
  });
  onMain("plugin:window|get_all_windows",
         [](const nlohmann::json&) -> nlohmann::json { return nlohmann::json::array({"main"}); });
  windowQuery("current_monitor", [s](GtkWindow* w) -> nlohmann::json {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkDisplay* display = gdk_display_get_default();
    return s->monitorJson(gdk && display ? gdk_display_get_monitor_at_window(display, gdk)
                                         : nullptr);
  });
  onMain("plugin:window|primary_monitor", [s](const nlohmann::json&) -> nlohmann::json {
    GdkDisplay* display = gdk_display_get_default();
    return s->monitorJson(display ? gdk_display_get_primary_monitor(display) : nullptr);
  });
  onMain("plugin:window|available_monitors", [s](const nlohmann::json&) -> nlohmann::json {
    auto list = nlohmann::json::array();
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(s->monitorJson(gdk_display_get_monitor(display, i)));
    }
    return list;
  });
  onMain("plugin:webview|get_all_webviews", [](const nlohmann::json&) -> nlohmann::json {
    return nlohmann::json::array({{{"label", "main"}, {"windowLabel", "main"}}});
  });
  onMain("plugin:webview|webview_size", [s](const nlohmann::json&) -> nlohmann::json {
    if (!s->view) throw IpcError("webview not found");
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s->view));
    return {{"width", gtk_widget_get_allocated_width(GTK_WIDGET(s->view)) * scale},
            {"height", gtk_widget_get_allocated_height(GTK_WIDGET(s->view)) * scale}};
  });
  onMain("plugin:webview|webview_position", [](const nlohmann::json&) -> nlohmann::json {
    return {{"x", 0}, {"y", 0}};
  });

  // Cheap app queries: no window needed.
  auto appValue = [&registry](const std::string& name, nlohmann::json value) {
    registry.add("plugin:app|" + name, HandlerThread::Background,
                 [value](const IpcRequest&, CommandContext&) { return value; });
  };
  appValue("name", config.productName);
  appValue("version", config.version);
  appValue("identifier", config.identifier);
  appValue("shell_version", std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version()));
  appValue("bundle_type", nullptr);

  registry.add("plugin:opener|open_url", HandlerThread::Main,
               [s](const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 auto url = req.args.value("url", nlohmann::json());
                 if (!url.is_string()) throw IpcError("missing string argument url");
                 const std::string text = url.get<std::string>();
                 if (!openerAllows(*s->setup.config, text)) {
                   throw IpcError("Not allowed to open url " + text);
                 }
                 GError* error = nullptr;
                 if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
                   std::string message = error ? error->message : "no application for " + text;
                   if (error) g_error_free(error);
                   throw IpcError("cannot open " + text + ": " + message);
                 }
                 return nullptr;
               });
}

}  // namespace tarnwick::host::platform
