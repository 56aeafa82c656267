/*
 * Decides over a Unix socket whether this process is the first copy or should hand its launch to
 * one already running. start() tries to connect: if a copy of the same user answers, it sends the
 * encoded launch and returns Secondary; if the socket is missing or dead, it binds, listens and
 * starts a thread. That thread runs listenLoop(), which reads one message per connection, decodes
 * it and calls the handler. stop(), also run by the destructor, wakes the thread through a pipe
 * and joins it.
 */
#include "host/instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include "host/text/text_codec.h"

namespace tarnwick::host {
namespace {

constexpr std::size_t kMaxMessageBytes = 1u << 20;

std::string errnoText(int err) { return std::system_category().message(err); }

bool sockaddrFor(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The terminating NUL must fit too: with the 108-byte sun_path of Linux the longest path is 107
  // bytes.
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Asks the kernel for the uid behind the connected socket; a failed query counts as a different
// user.
bool peerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// lstat does not follow a symbolic link, so a link to a folder is refused. The mask 077 demands
// that group and others have no rights: 0700 passes, while 0750 leaves 050 and fails.
bool privateFolder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone away into an EPIPE error, where SIGPIPE would by
    // default end the process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::system_category());
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string encodeLaunchMessage(const SecondLaunch& launch) {
  std::string message = launch.workingDirectory;
  message.append(2, '\0');
  for (std::size_t i = 0; i < launch.args.size(); ++i) {
    if (i) message.push_back('\0');
    message += launch.args[i];
  }
  return message;
}

std::optional<SecondLaunch> decodeLaunchMessage(std::string_view message) {
  if (!isValidUtf8(message)) return std::nullopt;
  // The explicit length 2 is needed because a plain literal would end at its first NUL. Only the
  // first pair separates: in "/w", NUL, NUL, "a", NUL, NUL, "b" the split is at 2, and the rest
  // yields "a", an empty argument and "b".
  auto split = message.find(std::string_view("\0\0", 2));
  if (split == std::string_view::npos) return std::nullopt;
  SecondLaunch launch;
  launch.workingDirectory = std::string(message.substr(0, split));
  std::string_view rest = message.substr(split + 2);
  std::size_t pos = 0;
  while (true) {
    auto nul = rest.find('\0', pos);
    launch.args.emplace_back(
        rest.substr(pos, nul == std::string_view::npos ? rest.npos : nul - pos));
    if (nul == std::string_view::npos) break;
    pos = nul + 1;
  }
  return launch;
}

std::string socketFileName(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '-' || c == '.') c = '_';
  }
  return name + "_si.sock";
}

std::filesystem::path runtimeFolder() {
  if (const char* dir = std::getenv("TARNWICK_INSTANCE_DIR"); dir && *dir) return dir;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && privateFolder(dir)) {
    return dir;
  }
  std::filesystem::path dir = "/tmp/tarnwick-" + std::to_string(::getuid());
  // EEXIST is accepted because an earlier run may have made the folder; the check below then
  // decides whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + dir.string() + ": " + errnoText(errno));
  }
  if (!privateFolder(dir)) {
    throw std::runtime_error(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

SingleInstance::SingleInstance(std::filesystem::path socketPath,
                               std::function<void(const std::string&)> log)
    : path_(std::move(socketPath)), log_(std::move(log)) {}

SingleInstance::~SingleInstance() { stop(); }

SingleInstance::Role SingleInstance::start(const SecondLaunch& launch, Handler handler) {
  sockaddr_un addr{};
  if (!sockaddrFor(path_, addr)) {
    log_("single_instance failed to notify - launching normally: socket path too long");
    return Role::PrimaryNotListening;
  }
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      log_("single_instance failed to notify - launching normally: " + errnoText(errno));
      return Role::PrimaryNotListening;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Arguments go only to a copy run by the same user.
      if (!peerIsSameUser(fd)) {
        ::close(fd);
        log_("single_instance failed to notify - launching normally: socket owned by another user");
        return Role::PrimaryNotListening;
      }
      try {
        // The message carries no length, so shutting down the write side afterwards is what tells
        // the listener that it is complete.
        writeAll(fd, encodeLaunchMessage(launch));
        ::shutdown(fd, SHUT_WR);
      } catch (const std::exception& e) {
        ::close(fd);
        log_(std::string("single_instance failed to notify - launching normally: ") + e.what());
        return Role::PrimaryNotListening;
      }
      ::close(fd);
      return Role::Secondary;
    }
    const int err = errno;
    ::close(fd);
    // ENOENT means there is no socket file, ECONNREFUSED that nobody listens on it. Only these two
    // let the code go on to unlink the path and take over.
    if (err != ENOENT && err != ECONNREFUSED) {
      log_("single_instance failed to notify - launching normally: " + errnoText(err));
      return Role::PrimaryNotListening;
    }
  }

  // First copy: a file left by a crashed copy is stale.
  ::unlink(path_.c_str());
  handler_ = std::move(handler);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With this mask bind creates the socket file as 0777 & ~0177 = 0600, so it is not open to
  // others even before the chmod. The mask belongs to the whole process, so it is put back right
  // after bind.
  const mode_t oldMask = ::umask(0177);
  const bool bound =
      listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const int bindErr = errno;
  ::umask(oldMask);
  if (!bound || ::chmod(path_.c_str(), 0600) != 0 || ::listen(listenFd_, SOMAXCONN) != 0) {
    // Once bind has succeeded, the failure came from chmod or listen and errno still holds it; it
    // is saved before close and unlink can change it.
    const int err = bound ? errno : bindErr;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    if (bound) ::unlink(path_.c_str());
    log_("single_instance failed to listen to other processes - launching normally: " +
         errnoText(err));
    return Role::PrimaryNotListening;
  }
  // Set only once listening works, so stop() in a copy that became Secondary leaves the first
  // copy's socket file alone.
  owner_ = true;
  if (::pipe2(wakeFd_, O_CLOEXEC) != 0) wakeFd_[0] = wakeFd_[1] = -1;
  listener_ = std::thread([this] { listenLoop(); });
  return Role::Primary;
}

void SingleInstance::listenLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    int ready = ::poll(fds, wakeFd_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      log_("single_instance failed to be notified: " + errnoText(errno));
      if (errno == EBADF || errno == EINVAL) return;
      continue;
    }
    if (!peerIsSameUser(fd)) {
      ::close(fd);
      log_("single_instance failed to be notified: peer is another user");
      continue;
    }
    // A peer that never closes must not stall the listener.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string message;
    char buf[4096];
    bool failed = false;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        log_("single_instance failed to be notified: " + errnoText(errno));
        failed = true;
        break;
      }
      if (n == 0) break;
      message.append(buf, static_cast<std::size_t>(n));
      // Checked after appending, so message can pass 1048576 bytes by at most one 4096-byte buffer
      // before it is dropped.
      if (message.size() > kMaxMessageBytes) {
        log_("single_instance failed to be notified: message too long");
        failed = true;
        break;
      }
    }
    ::close(fd);
    if (failed) continue;
    auto launch = decodeLaunchMessage(message);
    if (!launch) {
      log_("single_instance failed to be notified: malformed message");
      continue;
    }
    // Runs on the listener thread, so the next connection waits until the handler returns.
    if (handler_) handler_(*launch);
  }
}

void SingleInstance::stop() {
  if (wakeFd_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto ignored = ::write(wakeFd_[1], &c, 1);
  }
  // The join comes before the closes because listenLoop() still polls these descriptors. Resetting
  // them to -1 and clearing owner_ lets a second stop(), such as the destructor's, do nothing.
  if (listener_.joinable()) listener_.join();
  for (int& fd : wakeFd_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  if (owner_) ::unlink(path_.c_str());
  owner_ = false;
}

}  // namespace tarnwick::host
