/*
 * Builds the window's GTK and WebKit parts as members of one Impl, connects them to the services
 * passed in and runs the GTK main loop around them. init has to succeed before run: it starts GTK,
 * creates the web context and then attaches the scheme, downloads and automation to it. run
 * creates the window from inside the loop, unless WebDriver is to ask for it, and undoes the event
 * wiring once the loop ends. quit and present post their work to the main thread instead of
 * touching GTK from the caller's.
 */
#include "host/platform/window_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <vector>

#include "host/platform/app_commands.h"
#include "host/platform/app_scheme.h"
#include "host/platform/appearance.h"
#include "host/platform/automation.h"
#include "host/platform/dialogs.h"
#include "host/platform/downloads.h"
#include "host/platform/main_thread.h"
#include "host/platform/main_window.h"
#include "host/platform/page_delivery.h"
#include "host/platform/page_origin.h"
#include "host/platform/task_pool.h"
#include "host/platform/web_view.h"
#include "host/platform/window_commands.h"

namespace tarnwick::host::platform {

// The parts, in the order they depend on each other.
struct WindowShell::Impl {
  explicit Impl(ShellSetup s)
      : setup(std::move(s)),
        log([this](const std::string& line) {
          // Tested at each call, so a setup without a log function drops the line instead of
          // throwing std::bad_function_call.
          if (setup.log) setup.log(line);
        }),
        origin(appOrigin(*setup.config)),
        window(setup.config->mainWindow, setup.automation),
        views(origin, window, *setup.events, log, setup.programPath, pool),
        scheme({setup.assets, setup.router, setup.events, setup.maxRequestBody, log}, origin,
               window, pool),
        delivery(window),
        downloads(*setup.downloads, setup.downloadFolder, origin, window, log),
        dialogs({setup.config->productName, setup.automation, setup.logAlerts}, window),
        automation(setup.config->productName, [this] { return viewForAutomation(); }) {}

  WebKitWebView* makeView(bool automationView) {
    WebKitWebView* view = views.create(automationView);
    dialogs.watch(view);
    return view;
  }

  // Hands automation the window's present view if there is one; otherwise it makes the view and
  // its window, with an empty start address.
  WebKitWebView* viewForAutomation() {
    if (window.view()) return window.view();
    WebKitWebView* view = makeView(true);
    window.create(view, "", appearance.pageBackground());
    return view;
  }

  // Members are built in this order, whatever the initializer list says, and later ones take
  // references to earlier ones: views, for example, gets log, pool, origin and window.
  ShellSetup setup;
  std::function<void(const std::string&)> log;
  TaskPool pool{32};  // the background task runtime: scheme requests and their handlers
  PageOrigin origin;
  MainWindow window;
  Appearance appearance;
  WebViews views;
  AppScheme scheme;
  PageDelivery delivery;
  Downloads downloads;
  ScriptDialogs dialogs;
  Automation automation;
};

WindowShell::WindowShell(ShellSetup setup) : impl_(std::make_unique<Impl>(std::move(setup))) {}

WindowShell::~WindowShell() {
  // The pool's tasks use the other parts; they end first.
  impl_->pool.stop();
}

void WindowShell::init(int& argc, char**& argv) {
  // The Wayland app id and the X11 instance name are the desktop file's name, so the desktop
  // matches the window to its entry and icon. The name can be set once only, before GTK would
  // take it from argv[0].
  g_set_prgname(impl_->setup.config->identifier.c_str());
  if (!gtk_init_check(&argc, &argv)) {
    throw std::runtime_error("cannot open the display (is DISPLAY set?)");
  }
  Impl& s = *impl_;
  const Configuration& config = *s.setup.config;
  g_set_application_name(config.productName.c_str());

  // This comes first because context() is null until init has run, and the calls below attach to
  // that context.
  s.views.init(config);
  s.scheme.registerOn(s.views.context(), config.appScheme);
  s.downloads.watch(s.views.context());
  if (s.setup.automation) s.automation.allowIn(s.views.context());
  s.setup.events->setDeliver(
      [&s](std::int64_t id, const nlohmann::json& payload) { s.delivery.enqueue(id, payload); });
}

void WindowShell::registerCommands(CommandRegistry& registry) {
  registerWindowCommands(registry, impl_->window, impl_->appearance);
  registerAppCommands(registry, *impl_->setup.config, impl_->appearance);
}

void WindowShell::run(const std::function<void(const std::string&)>& onWindowError) {
  Impl& s = *impl_;
  if (!s.setup.automation) {
    // Queued before gtk_main starts and run by the loop. The exception is caught inside the
    // callback because it must not unwind through GLib's C code.
    postWhenIdle([&s, onWindowError] {
      try {
        s.window.create(s.makeView(false), s.origin.startUri(), s.appearance.pageBackground(),
                        s.setup.activationToken);
      } catch (const std::exception& e) {
        if (onWindowError) onWindowError(e.what());
        gtk_main_quit();
      }
    });
  }
  // Termination requests end the loop normally, so the clean-up (socket file) still runs.
  std::vector<guint> signalSources;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib runs this callback from the main loop, not in signal context, so it may call
    // gtk_main_quit. Continuing keeps the source id valid for the removal below.
    signalSources.push_back(g_unix_signal_add(
        sig,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr));
  }
  gtk_main();
  endMainLoopWork();
  for (guint source : signalSources) g_source_remove(source);
  // The delivery function refers to the Impl, so the hub lets go of it before the window is
  // destroyed.
  s.setup.events->setDeliver({});
  s.window.destroy();
}

void WindowShell::quit() {
  postToMain([] { gtk_main_quit(); });
}

void WindowShell::present(std::string activationToken) {
  MainWindow* window = &impl_->window;
  postToMain([window, token = std::move(activationToken)] { window->present(token); });
}

void WindowShell::post(std::function<void()> fn) { postToMain(std::move(fn)); }

// The qualified name selects the free function; without it the call would find this method and
// recurse.
void WindowShell::runOnMainSync(const std::function<void()>& fn) { platform::runOnMainSync(fn); }

}  // namespace tarnwick::host::platform
