// A file manager for the end-to-end suite: owns org.freedesktop.FileManager1 on the session
// bus and appends each call it gets to a record file, one line each:
//   <method> TAB <uri> SPACE <uri>... TAB <startup id>
// Prints "ready" once the name is its own; runs until SIGTERM.
//   tarnwick-test-file-manager RECORD_FILE
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// Each method takes an array of strings and a string and returns nothing, which onCall relies on
// both when it unpacks and when it replies.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

std::string recordFile;
GMainLoop* loop = nullptr;

void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  // The array comes back as an iterator that must be freed below; "&s" only borrows the strings
  // from parameters, so those must not be freed.
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  std::string line = std::string(method) + "\t";
  const gchar* uri = nullptr;
  bool first = true;
  while (g_variant_iter_next(uris, "&s", &uri)) {
    if (!first) line += " ";
    line += uri;
    first = false;
  }
  g_variant_iter_free(uris);
  line += "\t" + std::string(startup) + "\n";
  if (FILE* f = std::fopen(recordFile.c_str(), "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Runs once the bus is connected but before the name is requested, so the object already exists
// when the first call arrives.
void onBus(GDBusConnection* bus, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

void onName(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  // Stdout to a pipe is buffered in blocks, so without the flush a waiting parent would not see
  // the line.
  std::fflush(stdout);
}

void onNameLost(GDBusConnection*, const gchar*, gpointer) {
  std::fputs("test file manager: the bus name is taken or there is no session bus\n", stderr);
  g_main_loop_quit(loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tarnwick-test-file-manager RECORD_FILE\n", stderr);
    return 2;
  }
  recordFile = argv[1];
  loop = g_main_loop_new(nullptr, FALSE);
  // GLib runs this handler from the main loop, not in signal context, so quitting the loop here is
  // allowed.
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // With DO_NOT_QUEUE a name that is already owned leads to onNameLost instead of a silent wait
  // for it.
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, onBus, onName, onNameLost,
                                     nullptr, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  return 0;
}
