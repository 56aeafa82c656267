#pragma once
// Threads for the cores' parallel pixel work: the PNG writer, and the drawing surface's
// decodes and turns.
#include <functional>

namespace tarnwick::png::detail {

// Runs worker on this thread and on up to wanted - 1 helper threads that other encodes are
// not using: PDF pages encode several at a time, and all of them together should not ask for
// more threads than the process has cores (at most 16). Each worker takes its share of the
// work itself. Returns once all have returned; the first exception thrown by one is rethrown.
void runOnThreads(int wanted, const std::function<void()>& worker);

}  // namespace tarnwick::png::detail
