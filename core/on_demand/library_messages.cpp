/*
 * Sends what libraries print to a single sink held in an atomic pointer. GLib's log writer, its
 * print handlers and a replacement C stderr stream each reduce their input to text and end in
 * logLibraryMessage. The routing is installed once per process, and the sink may be set before or
 * after that.
 */
#include "core/on_demand/library_messages.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace tarnwick::on_demand {
namespace {

std::atomic<LibraryMessageSink> sink{nullptr};

GLogWriterOutput writeLogLine(GLogLevelFlags level, const GLogField* fields, gsize count,
                              gpointer) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
  }
  if (!message) return G_LOG_WRITER_HANDLED;
  // Debug lines stay silent, as GLib's default writer keeps them without G_MESSAGES_DEBUG.
  if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return G_LOG_WRITER_HANDLED;
  logLibraryMessage(std::string(domain ? domain : "GLib") + ": " + message);
  return G_LOG_WRITER_HANDLED;
}

void printLine(const gchar* text) {
  std::string_view line = text ? text : "";
  while (line.ends_with('\n')) line.remove_suffix(1);
  if (!line.empty()) logLibraryMessage(line);
}

// The C stream that fprintf(stderr, ...) in a library writes to: whole lines to the sink.
ssize_t writeStderr(void*, const char* data, size_t size) {
  static std::mutex m;
  static std::string pending;
  // The sink runs while this lock is held, so it must not print to the C stderr itself.
  std::lock_guard lock(m);
  // A write can end in mid-line: "ab\ncd" sends "ab" now and keeps "cd" until a later call
  // completes it.
  pending.append(data, size);
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    if (end > 0) logLibraryMessage(std::string_view(pending).substr(0, end));
    pending.erase(0, end + 1);
  }
  // Text that never brings a line end would otherwise pile up in memory.
  if (pending.size() > 4096) {
    logLibraryMessage(pending);
    pending.clear();
  }
  return ssize_t(size);
}

}  // namespace

void setLibraryMessageSink(LibraryMessageSink s) { sink.store(s); }

void logLibraryMessage(std::string_view message) {
  if (const LibraryMessageSink s = sink.load()) s(message);
}

void routeLibraryMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_writer_func(writeLogLine, nullptr, nullptr);
    g_set_print_handler(printLine);
    g_set_printerr_handler(printLine);
    cookie_io_functions_t io{};
    io.write = writeStderr;
    if (FILE* stream = fopencookie(nullptr, "w", io)) {
      // Line buffering hands a line on when it ends, not when the buffer fills.
      setvbuf(stream, nullptr, _IOLBF, 0);
      stderr = stream;
    }
  });
}

}  // namespace tarnwick::on_demand
