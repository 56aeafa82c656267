#include "worker/peer_watch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "worker/input_fault.h"

namespace tarnwick::worker {

void endWithPeer(int fd) {
  std::thread([fd] {
    // Only the hang-up is asked for: frames waiting to be read do not wake this thread.
    pollfd watched{fd, POLLRDHUP, 0};
    for (;;) {
      const int ready = ::poll(&watched, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return;
      if (!(watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) continue;
      // Between calls the serving loop reads the end itself and leaves as usual (removing
      // the engine's temporary folder); a call in progress is cut short here.
      while (!callInProgress()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::_exit(0);
    }
  }).detach();
}

}  // namespace tarnwick::worker
