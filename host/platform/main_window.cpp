/*
 * Builds the single top-level window around a web view and keeps raw pointers to both, which are
 * null whenever no window exists. Two paths end the window: closing it runs the destroy handler,
 * which clears the pointers and quits the main loop, while destroy() first detaches that handler
 * so the loop is not told to quit again. Other methods test the window pointer before using it.
 */
#include "host/platform/main_window.h"

#include "host/ipc/command.h"
#include "host/platform/window_icon.h"

namespace tarnwick::host::platform {

namespace {

// The toolkit's theme would paint the window light before the view's first frame.
void paintBackground(GtkWidget* window, WebKitWebView* view, const std::string& background) {
  GdkRGBA colour{};
  // A colour that does not parse leaves both window and view with their default background.
  if (!gdk_rgba_parse(&colour, background.c_str())) return;
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + background + "; }";
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The style context holds its own reference to the provider, so ours can go whether or not the
  // rule loaded.
  g_object_unref(css);
}

}  // namespace

void MainWindow::create(WebKitWebView* view, const std::string& startUri,
                        const std::string& background, const std::string& activationToken) {
  const WindowConfig& wc = config_;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  paintBackground(window_, view, background);
  gtk_window_set_title(window, wc.title.c_str());
  gtk_window_set_default_size(window, wc.width, wc.height);
  GdkGeometry limits{};
  limits.min_width = wc.minWidth;
  limits.min_height = wc.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, wc.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(window, wc.resizable);
  gtk_window_set_decorated(window, wc.decorations);
  gtk_window_set_deletable(window, wc.closable);
  gtk_window_set_keep_above(window, wc.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(window, wc.skipTaskbar);
  if (GdkPixbuf* icon = windowIconPixbuf()) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  // Runs however the window is destroyed from outside destroy(), and clears both pointers so that
  // later calls find no window instead of a dead widget.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     gtk_main_quit();  // closing the last window ends the program
                   }),
                   this);
  view_ = view;
  if (closeWithView_) {
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* self = static_cast<MainWindow*>(data);
                       // Destroying the window triggers the handler above, so this path also
                       // clears the pointers and ends the loop. The check covers a view that
                       // reports its close after the window has gone.
                       if (self->window_) gtk_widget_destroy(self->window_);
                     }),
                     this);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  if (!startUri.empty()) webkit_web_view_load_uri(view_, startUri.c_str());
  // Set before the window is shown, so that its first appearance already carries the launcher's
  // token.
  if (!activationToken.empty()) gtk_window_set_startup_id(window, activationToken.c_str());
  gtk_widget_show_all(window_);
  if (wc.focus) gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::present(const std::string& activationToken) {
  if (!window_) return;
  // Ends the launcher's startup notification and activates the window with its token
  // (xdg-activation on Wayland, the token's time stamp on X11).
  if (!activationToken.empty())
    gtk_window_set_startup_id(GTK_WINDOW(window_), activationToken.c_str());
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  // The GdkWindow exists only once the widget is realized, so this step is skipped before then.
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    gdk_window_show(gdk);
    gdk_window_raise(gdk);
    gdk_window_focus(gdk, GDK_CURRENT_TIME);
  }
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::destroy() {
  if (!window_) return;
  GtkWidget* window = window_;
  window_ = nullptr;
  view_ = nullptr;
  // Matches handlers by their data pointer, which removes those connected with this object on the
  // window. It has to come before the destroy call, or the destroy handler would run and call
  // gtk_main_quit.
  g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  gtk_widget_destroy(window);
}

GtkWindow* MainWindow::require() const {
  // Lets a command fail with an error for the page instead of passing a null window to GTK.
  if (!window_) throw IpcError("window not found");
  return GTK_WINDOW(window_);
}

}  // namespace tarnwick::host::platform
