#pragma once
// A worker outlives nothing it serves: when the host or the command line that started it
// ends (killed, or exited mid-call), its end of the socket closes, and the worker ends too,
// even in the middle of a render that cannot be cancelled.
namespace tarnwick::worker {

// Starts a thread that ends the process once the peer of socket fd has closed its end.
void endWithPeer(int fd);

}  // namespace tarnwick::worker
