#include "host/env/shell_environment.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "host/text/text_codec.h"

extern char** environ;

namespace tarnwick::host {
namespace {

bool isExecutable(const char* path) { return ::access(path, X_OK) == 0; }

constexpr std::chrono::milliseconds kStopGrace{1000};

// Ends the shell's session as closing a terminal does: a hang-up first, so that whatever its
// rc files run can clean up (a tool killed while holding a lock file leaves every later shell
// waiting for it), then, for what is still there after a moment, a kill.
void endSession(pid_t pid) {
  // The shell leads its own session and process group: whatever it started goes with it.
  ::kill(-pid, SIGHUP);
  ::kill(-pid, SIGCONT);  // a stopped member sees the hang-up too
  bool reaped = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (!reaped && ::waitpid(pid, nullptr, WNOHANG) == pid) reaped = true;
    if (reaped && ::kill(-pid, 0) != 0 && errno == ESRCH) return;
    ::usleep(5000);
  }
  ::kill(-pid, SIGKILL);
  if (!reaped) ::waitpid(pid, nullptr, 0);
}

[[noreturn]] void endSessionAndThrow(pid_t pid, pollfd* fds, std::size_t count,
                                     const std::string& message) {
  endSession(pid);
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].fd >= 0) ::close(fds[i].fd);
  }
  throw ShellEnvironmentError(message);
}

}  // namespace

// Takes the first usable answer: SHELL, then zsh if it is installed, then the user's account
// entry, then /bin/sh. Empty values are passed over like missing ones.
std::string loginShell() {
  if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
  if (isExecutable("/bin/zsh")) return "/bin/zsh";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) {
    return pw->pw_shell;
  }
  return "/bin/sh";
}

ShellOutput runLoginShell(const std::string& shell, std::chrono::milliseconds timeout,
                          std::stop_token stop) {
  const std::string stopped = "the shell was stopped: " + shell;
  if (stop.stop_requested()) throw ShellEnvironmentError(stopped);
  const std::string script = "echo -n \"" + std::string(kShellEnvDelimiter) +
                             "\"; env; echo -n \"" + std::string(kShellEnvDelimiter) + "\"; exit";
  int outPipe[2], errPipe[2], execPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      ::pipe2(execPipe, O_CLOEXEC) != 0) {
    throw ShellEnvironmentError("the shell could not be run: " + std::string(std::strerror(errno)));
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  // Made before fork: the child of a process with other threads must not call setenv (a lock
  // another thread held at the fork stays held in the child).
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with("DISABLE_AUTO_UPDATE="))
      environment.emplace_back(*entry);
  }
  environment.emplace_back("DISABLE_AUTO_UPDATE=true");
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string shellPath = shell, flags = "-ilc", command = script;
  char* argv[] = {shellPath.data(), flags.data(), command.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw ShellEnvironmentError("the shell could not be run: " + std::string(std::strerror(errno)));
  }
  if (pid == 0) {
    ::setsid();
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (home && *home && ::chdir(home) != 0) {
      // Stay where we are; the shell still reports its environment.
    }
    ::execve(shellPath.c_str(), argv, envp.data());
    int err = errno;
    [[maybe_unused]] auto ignored = ::write(execPipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(execPipe[1]);

  ShellOutput result;
  int execErrno = 0;
  if (::read(execPipe[0], &execErrno, sizeof execErrno) == sizeof execErrno) {
    ::close(execPipe[0]);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::waitpid(pid, nullptr, 0);
    throw ShellEnvironmentError("the shell could not be run: " + shell + ": " +
                                std::strerror(execErrno));
  }
  ::close(execPipe[0]);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  int status = 0;
  bool exited = false;
  std::chrono::steady_clock::time_point drainUntil{};
  std::optional<std::chrono::steady_clock::time_point> stopGrace;
  char buf[8192];
  // Reads until both pipes close. A background job the shell started may keep them open
  // after the shell exits, so reading stops shortly after the shell itself has ended.
  while (open > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      drainUntil = now + std::chrono::milliseconds(200);
    }
    if (exited && (now >= drainUntil || stop.stop_requested())) break;
    // A stopped shell may still finish by itself (most take a fifth of a second): only one
    // still running after a grace is hung up, since a tool interrupted in an rc file can
    // leave a lock behind that every later shell waits for.
    if (!exited && stop.stop_requested()) {
      if (!stopGrace) {
        stopGrace = now + kStopGrace;
      } else if (now >= *stopGrace) {
        endSessionAndThrow(pid, fds, 2, stopped);
      }
    }
    if (!exited && now >= deadline) {
      endSessionAndThrow(
          pid, fds, 2,
          "the shell did not finish within " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
              " s: " + shell);
    }
    int ready = ::poll(fds, 2, 50);
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      pollfd& fd = fds[i];
      if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fd.fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fd.fd);
        fd.fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  if (!exited) ::waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Copies text without terminal escape sequences and control characters, which startup files may
// print in between. A sequence that is cut off at the end of the text is dropped up to the end.
std::string stripEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b) {
      if (i + 1 >= text.size()) break;
      const char kind = text[i + 1];
      if (kind == '[') {  // CSI: parameters, then one final byte 0x40-0x7e
        std::size_t j = i + 2;
        while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
        // In ESC [ 3 1 m, j starts at the 3 and stops at the m; the loop's own increment then
        // steps past it.
        i = j;
      } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
        std::size_t j = i + 2;
        while (j < text.size() && text[j] != '\a' &&
               !(text[j] == 0x1b && j + 1 < text.size() && text[j + 1] == '\\')) {
          ++j;
        }
        // When ESC backslash ends the sequence, i must land on the backslash, or that character
        // would be copied as text.
        i = (j < text.size() && text[j] == 0x1b) ? j + 1 : j;
      } else {
        i += 1;  // two-byte escape
      }
      continue;
    }
    // Newlines are kept because the caller splits on them. Bytes from 0x80 up pass, so UTF-8 names
    // in paths survive.
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Returns the PATH value from the framed block, or nullopt when the shell ran well but listed
// none. A failed exit or a missing first delimiter throws.
std::optional<std::string> pathFromShellOutput(const ShellOutput& output) {
  if (output.exitStatus != 0) {
    throw ShellEnvironmentError("the shell exited with a failure (status " +
                                std::to_string(output.exitStatus) + "): " + lossyUtf8(output.err));
  }
  const std::string out = lossyUtf8(output.out);
  const auto first = out.find(kShellEnvDelimiter);
  if (first == std::string::npos) {
    throw ShellEnvironmentError("the shell's output had no delimiter: " + out);
  }
  const auto start = first + kShellEnvDelimiter.size();
  auto end = out.find(kShellEnvDelimiter, start);
  // Without a closing delimiter, everything after the first one is taken as the block.
  if (end == std::string::npos) end = out.size();
  const std::string block = stripEscapes(std::string_view(out).substr(start, end - start));

  std::optional<std::string> path;
  std::size_t pos = 0;
  while (pos <= block.size()) {
    auto nl = block.find('\n', pos);
    if (nl == std::string::npos) nl = block.size();
    std::string_view line(block.data() + pos, nl - pos);
    // After the last line this becomes one more than the block's size, which ends the loop.
    pos = nl + 1;
    if (line.empty()) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The whole name must match, so MANPATH is not taken for PATH. The split is at the first
    // equals sign: "PATH=/a=b:/bin" gives "/a=b:/bin". If several lines match, the last one wins.
    if (line.substr(0, eq) == "PATH") path = std::string(line.substr(eq + 1));
  }
  return path;
}

}  // namespace tarnwick::host
