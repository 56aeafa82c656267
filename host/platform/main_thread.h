#pragma once
// Handing work to the main (event-loop) thread, where every window and web-view call runs.
#include <functional>

namespace tarnwick::host::platform {

// Runs fn on the main thread: at once when called there, else on its next turn.
void postToMain(std::function<void()> fn);
// Runs fn on the main thread once the loop has nothing more urgent to do.
void postWhenIdle(std::function<void()> fn);
// Runs fn on the main thread and waits for it; rethrows what fn threw.
void runOnMainSync(const std::function<void()>& fn);

}  // namespace tarnwick::host::platform
