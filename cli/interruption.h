#pragma once
// Ctrl-C, SIGTERM and SIGHUP end a run cleanly: the worker is stopped, the private folder and
// any half-written output are removed, and the program exits with 128 + the signal's number
// (130, 143, 129). The cleanup runs on a thread of its own, never inside a signal handler.
#include <filesystem>
#include <sys/types.h>

namespace tarnwick::cli {

// Installs the handlers; call once, early in main.
void endCleanlyOnSignals();

// What an interruption must undo, as it comes and goes.
void interruptionStopsWorker(pid_t pid);  // -1: none running
void interruptionRemovesFolder(const std::filesystem::path& folder);
void interruptionRemovesPartial(const std::filesystem::path& file);
void partialIsComplete(const std::filesystem::path& file);

}  // namespace tarnwick::cli
