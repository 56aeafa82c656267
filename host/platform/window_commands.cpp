/*
 * Answers the page's questions about the main window, its web view and the monitors, and carries
 * out a few window actions. Questions that need only the GtkWindow sit in a table that
 * registration walks; the rest are lambdas that also reach the view, the configuration or the
 * appearance. Every handler is registered for the main thread, where GTK must be used. The
 * handlers keep references to the window and the appearance, so both must outlive them. A window
 * that is not realized yet has no GdkWindow, and the helpers then answer with zeros, false or
 * null.
 */
#include "host/platform/window_commands.h"

#include <functional>
#include <string>

namespace tarnwick::host::platform {
namespace {

using nlohmann::json;

// Refuses only a string label other than "main": {"label": "other"} throws, while a missing label
// or {"label": null} passes and means the main window.
void requireLabel(const json& args) {
  auto it = args.find("label");
  if (it != args.end() && it->is_string() && it->get<std::string>() != "main") {
    throw IpcError("window not found");
  }
}

// Sizes and positions go to the page in device pixels.
json sizeJson(int width, int height, int scale) {
  // GTK and GDK measure in logical units, so 800 x 600 at scale 2 becomes 1600 x 1200.
  return {{"width", width * scale}, {"height", height * scale}};
}
json pointJson(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

int scaleOf(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

json allocatedSize(GtkWidget* widget, int scale) {
  return sizeJson(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                  scale);
}

// The frame includes the window manager's decorations. It starts zeroed, so an unrealized window
// reports size 0 x 0 at 0, 0.
GdkRectangle frameOf(GtkWindow* w) {
  GdkRectangle frame{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
    gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

// The null test must come first: a window without a GdkWindow counts as being in no state.
bool inState(GtkWindow* w, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

json monitorJson(GdkMonitor* monitor) {
  // Callers pass on whatever their lookup found, so "no monitor" becomes JSON null here, in one
  // place.
  if (!monitor) return nullptr;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK may know no model name; a json string cannot be built from a null pointer, hence the
  // explicit null below.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", sizeJson(geometry.width, geometry.height, scale)},
          {"position", pointJson(geometry.x, geometry.y, scale)},
          {"scaleFactor", scale}};
}

// Questions about the window that need nothing but the window.
struct WindowQuery {
  const char* name;
  // A plain function pointer is enough because the table's lambdas capture nothing, and it lets
  // the table be constexpr.
  json (*answer)(GtkWindow*);
};

constexpr WindowQuery kWindowQueries[] = {
    {"title",
     [](GtkWindow* w) -> json {
       // A window without a title yields a null pointer, which is turned into an empty string.
       const char* title = gtk_window_get_title(w);
       return title ? title : "";
     }},
    {"outer_size",
     [](GtkWindow* w) -> json {
       const GdkRectangle frame = frameOf(w);
       return sizeJson(frame.width, frame.height, scaleOf(w));
     }},
    {"inner_position",
     [](GtkWindow* w) -> json {
       // The origin is that of the content without decorations, unlike the frame used by
       // outer_position.
       int x = 0, y = 0;
       if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
         gdk_window_get_origin(gdk, &x, &y);
       return pointJson(x, y, scaleOf(w));
     }},
    {"outer_position",
     [](GtkWindow* w) -> json {
       const GdkRectangle frame = frameOf(w);
       return pointJson(frame.x, frame.y, scaleOf(w));
     }},
    {"scale_factor", [](GtkWindow* w) -> json { return scaleOf(w); }},
    {"is_focused", [](GtkWindow* w) -> json { return gtk_window_is_active(w) == TRUE; }},
    {"is_visible",
     [](GtkWindow* w) -> json { return gtk_widget_is_visible(GTK_WIDGET(w)) == TRUE; }},
    {"is_maximized", [](GtkWindow* w) -> json { return gtk_window_is_maximized(w) == TRUE; }},
    {"is_minimized", [](GtkWindow* w) -> json { return inState(w, GDK_WINDOW_STATE_ICONIFIED); }},
    {"is_fullscreen", [](GtkWindow* w) -> json { return inState(w, GDK_WINDOW_STATE_FULLSCREEN); }},
    {"is_resizable", [](GtkWindow* w) -> json { return gtk_window_get_resizable(w) == TRUE; }},
    {"is_decorated", [](GtkWindow* w) -> json { return gtk_window_get_decorated(w) == TRUE; }},
    {"is_closable", [](GtkWindow* w) -> json { return gtk_window_get_deletable(w) == TRUE; }},
    {"is_maximizable", [](GtkWindow* w) -> json { return gtk_window_get_resizable(w) == TRUE; }},
    {"is_minimizable", [](GtkWindow*) -> json { return true; }},
    {"is_enabled",
     [](GtkWindow* w) -> json { return gtk_widget_get_sensitive(GTK_WIDGET(w)) == TRUE; }},
    {"internal_toggle_maximize",
     [](GtkWindow* w) -> json {
       // This entry acts instead of answering, but it needs only the window too, so it shares the
       // table and returns null.
       if (gtk_window_is_maximized(w)) {
         gtk_window_unmaximize(w);
       } else {
         gtk_window_maximize(w);
       }
       return nullptr;
     }},
    {"current_monitor",
     [](GtkWindow* w) -> json {
       GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
       GdkDisplay* display = gdk_display_get_default();
       // Both pointers are tested before GDK is asked; if either is null, the answer is JSON null.
       return monitorJson(gdk && display ? gdk_display_get_monitor_at_window(display, gdk)
                                         : nullptr);
     }},
};

}  // namespace

void registerWindowCommands(CommandRegistry& registry, MainWindow& window, Appearance& appearance) {
  // The reference to the registry is used only while registering; the stored handler owns just fn.
  auto onMain = [&registry](const std::string& name, std::function<json(const json&)> fn) {
    registry.add(
        name, HandlerThread::Main,
        [fn = std::move(fn)](const IpcRequest& req, CommandContext&) { return fn(req.args); });
  };
  // A command about the window "main": checks the label and that the window exists.
  auto onWindow = [&](const std::string& name, std::function<json(GtkWindow*)> fn) {
    // The window is looked up on each call and not at registration, since it may be created later.
    // The label is checked first.
    onMain("plugin:window|" + name, [&window, fn = std::move(fn)](const json& args) {
      requireLabel(args);
      return fn(window.require());
    });
  };

  // The name gets its prefix in onWindow: "title" is registered as "plugin:window|title".
  for (const WindowQuery& query : kWindowQueries) onWindow(query.name, query.answer);
  onWindow("set_focus", [&window](GtkWindow*) -> json {
    window.present();
    return nullptr;
  });
  onWindow("theme", [&appearance](GtkWindow*) -> json { return appearance.current(); });
  onWindow("inner_size", [&window](GtkWindow* w) -> json {
    // While there is no view, the window's own allocation stands in for the content.
    GtkWidget* content = window.view() ? GTK_WIDGET(window.view()) : GTK_WIDGET(w);
    return allocatedSize(content, scaleOf(w));
  });
  // The answer is the configured value; the window itself is not asked.
  onWindow("is_always_on_top",
           [&window](GtkWindow*) -> json { return window.config().alwaysOnTop; });
  // Uses onMain and checks the label itself, so the theme can be set before the window exists. A
  // missing "value" is passed on as JSON null.
  onMain("plugin:window|set_theme", [&appearance](const json& args) -> json {
    requireLabel(args);
    appearance.setWindowTheme(args.value("value", json()));
    return nullptr;
  });
  onMain("plugin:window|get_all_windows",
         [](const json&) -> json { return json::array({"main"}); });
  onMain("plugin:window|primary_monitor", [](const json&) -> json {
    GdkDisplay* display = gdk_display_get_default();
    return monitorJson(display ? gdk_display_get_primary_monitor(display) : nullptr);
  });
  onMain("plugin:window|available_monitors", [](const json&) -> json {
    auto list = json::array();
    GdkDisplay* display = gdk_display_get_default();
    // The display is tested in the loop condition, so without one the list stays empty.
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitorJson(gdk_display_get_monitor(display, i)));
    }
    return list;
  });

  onMain("plugin:webview|get_all_webviews", [](const json&) -> json {
    return json::array({{{"label", "main"}, {"windowLabel", "main"}}});
  });
  onMain("plugin:webview|webview_size", [&window](const json&) -> json {
    // Unlike inner_size, there is no fallback to the window: without a view the call fails.
    if (!window.view()) throw IpcError("webview not found");
    GtkWidget* view = GTK_WIDGET(window.view());
    return allocatedSize(view, gtk_widget_get_scale_factor(view));
  });
  onMain("plugin:webview|webview_position", [](const json&) -> json {
    return {{"x", 0}, {"y", 0}};
  });
}

}  // namespace tarnwick::host::platform
