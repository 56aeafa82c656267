#pragma once
// What the libraries loaded on demand print of their own accord (GLib log lines of librsvg,
// pango and gio, fontconfig's and poppler's lines on stderr) goes to one sink, the worker's
// log, and never to the terminal of whoever started the worker.
#include <string_view>

namespace tarnwick::on_demand {

// Receives one message at a time, without its line end. Messages are dropped until a sink is
// set; the sink must be safe to call from any thread.
using LibraryMessageSink = void (*)(std::string_view message);
void setLibraryMessageSink(LibraryMessageSink sink);

// Hands a message to the sink (poppler's error callback does).
void logLibraryMessage(std::string_view message);

// Takes over GLib's log writer and print handlers and the C library's stderr stream, once per
// process; called before the first on-demand library is loaded. std::cerr and the file
// descriptor 2 itself stay as they are, for the worker's own lines and sanitizer reports.
void routeLibraryMessages();

}  // namespace tarnwick::on_demand
