#include "worker/peer_watch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tarnwick::worker {

void endWithPeer(int fd) {
  std::thread([fd] {
    // Only the hang-up is asked for: frames waiting to be read do not wake this thread.
    pollfd watched{fd, POLLRDHUP, 0};
    for (;;) {
      const int ready = ::poll(&watched, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return;
      if (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) ::_exit(0);
    }
  }).detach();
}

}  // namespace tarnwick::worker
