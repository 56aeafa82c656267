#pragma once
// The worker's stdout and stderr are a pipe, never the caller's terminal: a compromised
// worker could otherwise write control sequences to it. What arrives is copied, line by
// line and with control characters replaced, onto the caller's own stderr (its log).
namespace tarnwick::worker {

// Takes over readFd (the pipe's read end) and copies what the worker writes until it ends.
void forwardWorkerLog(int readFd);

}  // namespace tarnwick::worker
