/*
 * Exercises the launch message format, the hand-off between copies and the choice of runtime
 * folder. The SingleInstanceTest cases run the copies inside one process, on a real socket path in
 * a fresh temporary folder: the first start() listens on its own thread, the second connects,
 * sends and returns. In the hand-over test the launch crosses from that thread to the test through
 * a mutex and a condition variable.
 */
#include "host/instance/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

namespace tarnwick::host {
namespace {

using namespace std::string_literals;

TEST(LaunchMessage, EncodesAndDecodes) {
  SecondLaunch launch{"/home/u/work",
                      {"/opt/Tarnwick.app/Contents/MacOS/tarnwick", "app-x://open?a=1", "--flag"}};
  const std::string message = encodeLaunchMessage(launch);
  // The s suffix builds the string with its full length; converted from a plain literal it would
  // end at the first NUL.
  EXPECT_EQ(message,
            "/home/u/work\0\0/opt/Tarnwick.app/Contents/MacOS/tarnwick\0app-x://open?a=1\0--flag"s);
  auto decoded = decodeLaunchMessage(message);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->workingDirectory, launch.workingDirectory);
  EXPECT_EQ(decoded->args, launch.args);
}

TEST(LaunchMessage, EdgeCases) {
  // The pair of NULs at offset 0 leaves an empty working folder, which is accepted.
  auto empty = decodeLaunchMessage("\0\0/bin/app"s);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->workingDirectory, "");
  EXPECT_EQ(empty->args, std::vector<std::string>{"/bin/app"});
  // An empty argument in the middle survives.
  auto withEmpty = decodeLaunchMessage("/w\0\0a\0\0b"s);
  ASSERT_TRUE(withEmpty);
  EXPECT_EQ(withEmpty->args, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_FALSE(decodeLaunchMessage("no separator"));
  EXPECT_FALSE(decodeLaunchMessage("/w\0\0\xff\xfe"s));
  auto nonAscii = decodeLaunchMessage("/tmp/caf\xc3\xa9\0\0app"s);
  ASSERT_TRUE(nonAscii);
  EXPECT_EQ(nonAscii->workingDirectory, "/tmp/caf\xc3\xa9");
}

TEST(LaunchMessage, SocketFileName) {
  EXPECT_EQ(socketFileName("app.tarnwick.studio"), "app_tarnwick_studio_si.sock");
  EXPECT_EQ(socketFileName("com.my-app.x"), "com_my_app_x_si.sock");
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and each
    // test gets its own folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "si-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(SingleInstanceTest, SecondCopyHandsOverItsLaunch) {
  const auto path = dir / "t_si.sock";
  std::vector<std::string> logs;
  SingleInstance first(path, [&](const std::string& l) { logs.push_back(l); });
  std::mutex m;
  std::condition_variable cv;
  std::optional<SecondLaunch> received;
  ASSERT_EQ(first.start({"/a", {"app"}},
                        [&](const SecondLaunch& l) {
                          std::lock_guard lock(m);
                          received = l;
                          cv.notify_one();
                        }),
            SingleInstance::Role::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SingleInstance second(path, [](const std::string&) {});
  EXPECT_EQ(second.start({"/work", {"app", "app-k4pz8wq2mx7r1bte://x"}}, {}),
            SingleInstance::Role::Secondary);
  std::unique_lock lock(m);
  // The predicate covers a handler that ran before the wait began, whose notification would
  // otherwise be missed.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return received.has_value(); }));
  EXPECT_EQ(received->workingDirectory, "/work");
  EXPECT_EQ(received->args, (std::vector<std::string>{"app", "app-k4pz8wq2mx7r1bte://x"}));
  // Released before stop(), which joins the listener thread: a handler waiting for m would
  // otherwise never finish. After the join, logs can be read without a lock.
  lock.unlock();
  first.stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(logs.empty());
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplaced) {
  const auto path = dir / "stale_si.sock";
  {  // a socket file whose owner is gone: bound, then closed without unlinking
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // Bound but without listen(), the path refuses connections, the same sign a crashed copy
    // leaves.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  SingleInstance copy(path, [](const std::string&) {});
  EXPECT_EQ(copy.start({"/", {"app"}}, {}), SingleInstance::Role::Primary);
  SingleInstance later(path, [](const std::string&) {});
  // Getting Secondary shows that the new socket really answers. The empty handler given to copy is
  // allowed: its listener decodes the launch and drops it.
  EXPECT_EQ(later.start({"/", {"app"}}, {}), SingleInstance::Role::Secondary);
}

TEST_F(SingleInstanceTest, RegularFileInTheWayIsReplaced) {
  const auto path = dir / "file_si.sock";
  // Connecting to a plain file is refused as well, so start() treats it like a stale socket and
  // unlinks it; bind would fail on an existing path.
  std::ofstream(path) << "junk";
  SingleInstance copy(path, [](const std::string&) {});
  EXPECT_EQ(copy.start({"/", {"app"}}, {}), SingleInstance::Role::Primary);
}

TEST_F(SingleInstanceTest, ListenFailureIsLoggedAndNotFatal) {
  // The folder is absent, so connect fails with ENOENT, which start() takes as no running copy.
  // bind creates no folders and fails next, and that gives the single log line.
  const auto path = dir / "missing-folder" / "x_si.sock";
  std::vector<std::string> logs;
  SingleInstance copy(path, [&](const std::string& l) { logs.push_back(l); });
  EXPECT_EQ(copy.start({"/", {"app"}}, {}), SingleInstance::Role::PrimaryNotListening);
  ASSERT_EQ(logs.size(), 1u);
  // rfind from position 0 tests for a prefix; the system's error text that follows is left open.
  EXPECT_EQ(logs[0].rfind(
                "single_instance failed to listen to other processes - launching normally: ", 0),
            0u);
}

TEST(RuntimeFolder, OverrideAndPrivateDefault) {
  ::setenv("TARNWICK_INSTANCE_DIR", "/some/where", 1);
  // The override is returned as it stands; the folder need not exist.
  EXPECT_EQ(runtimeFolder(), "/some/where");
  ::unsetenv("TARNWICK_INSTANCE_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = xdg ? xdg : "";
  ::setenv("XDG_RUNTIME_DIR", "/tmp", 1);  // shared with everyone: not used
  // The mode of /tmp has bits for group and others, so privateFolder() refuses it and the per-user
  // folder is created or reused.
  auto folder = runtimeFolder();
  EXPECT_NE(folder, "/tmp");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  if (xdg)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tarnwick::host
