/*
 * Provokes real SIGBUS faults by shrinking a file under its mapping. Each fault runs in a forked
 * child, since it ends the process; the parent then judges the wait status and the frame that came
 * over the socket.
 */
#include "worker/input_fault.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "worker/frame.h"
#include "worker/input_descriptor.h"

namespace tarnwick::worker {
namespace {

// Runs touch in a child whose call 42 is in progress, with the handler writing to a socket;
// returns the child's wait status and what it wrote.
std::pair<int, std::optional<Frame>> faultInChild(const std::function<void(int file)>& touch) {
  int sp[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  char name[] = "/tmp/input-fault-XXXXXX";
  const int file = ::mkstemp(name);
  ::unlink(name);
  // Three pages of 4096 bytes, so offset 8192 used by the tests is the first byte of the third.
  const std::vector<char> pages(3 * 4096, 'x');
  EXPECT_EQ(::write(file, pages.data(), pages.size()), ssize_t(pages.size()));
  const pid_t child = ::fork();
  if (child == 0) {
    installInputFaultHandler(sp[1]);
    setCallInProgress(42);
    touch(file);
    ::_exit(0);
  }
  ::close(sp[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(file);
  std::optional<Frame> written;
  try {
    // The parent has closed its copy of sp[1] and the child is gone, so a child that wrote nothing
    // gives end of stream here instead of blocking.
    written = readFrame(sp[0]);
  } catch (const FrameError&) {
  }
  ::close(sp[0]);
  return {status, std::move(written)};
}

TEST(InputFault, AnInputShrunkWhileMappedFailsTheCallWithItsSentence) {
  const auto [status, frame] = faultInChild([](int file) {
    // Going through readInputDescriptor registers the mapping, which is what lets the handler
    // recognise the address.
    const InputBytes bytes = readInputDescriptor(file, "photo.jpg");
    ASSERT_EQ(::ftruncate(file, 0), 0);
    [[maybe_unused]] volatile std::uint8_t byte = bytes.data()[8192];
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->header["type"], "error");
  EXPECT_EQ(frame->header["id"], 42);
  EXPECT_EQ(frame->header["message"], kInputChangedMessage);
}

TEST(InputFault, AFaultElsewhereStillEndsTheProcessAsBefore) {
  const auto [status, frame] = faultInChild([](int file) {
    // Mapped directly and so never registered: the handler restores the default action, and the
    // repeated access kills the child.
    void* other = ::mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, file, 0);
    ASSERT_NE(other, MAP_FAILED);
    ASSERT_EQ(::ftruncate(file, 0), 0);
    [[maybe_unused]] volatile std::uint8_t byte = static_cast<const std::uint8_t*>(other)[8192];
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
  EXPECT_FALSE(frame);
}

}  // namespace
}  // namespace tarnwick::worker
