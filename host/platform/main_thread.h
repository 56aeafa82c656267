#pragma once
// Handing work to the main (event-loop) thread, where every window and web-view call runs.
#include <functional>

namespace tarnwick::host::platform {

// Runs fn on the main thread: at once when called there, else on its next turn.
void postToMain(std::function<void()> fn);
// Runs fn on the main thread once the loop has nothing more urgent to do.
void postWhenIdle(std::function<void()> fn);
// Runs fn on the main thread and waits for it; rethrows what fn threw. Throws
// std::runtime_error without running fn once the event loop has ended.
void runOnMainSync(const std::function<void()>& fn);

// Called as the event loop ends: a runOnMainSync still waiting gives up instead of waiting
// for a loop that no longer runs, so the task pool can be joined.
void endMainLoopWork();

}  // namespace tarnwick::host::platform
