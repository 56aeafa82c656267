#pragma once
// Keeps one copy running. A second copy connects to the first copy's socket, sends its
// working folder and arguments, and ends; the first copy brings its window to the front.
//
// Safe form of the hand-off: the socket lives in a per-user runtime folder (never a shared
// /tmp), is created with mode 0600, and both ends check that the peer runs as the same user.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnwick::host {

struct SecondLaunch {
  std::string workingDirectory;
  std::vector<std::string> args;  // program path first
};

// The message: working folder, two NUL bytes, the arguments joined by one NUL.
std::string encodeLaunchMessage(const SecondLaunch& launch);
// nullopt when the text holds no pair of NUL bytes or is not valid UTF-8.
std::optional<SecondLaunch> decodeLaunchMessage(std::string_view message);

// The socket's file name: the identifier with "-" and "." replaced by "_", then "_si.sock".
std::string socketFileName(std::string_view identifier);

// The folder for the socket: TARNWICK_INSTANCE_DIR when set (tests), else $XDG_RUNTIME_DIR
// when it is a folder owned by this user and closed to others, else /tmp/tarnwick-<uid>
// created with mode 0700 (refused when it is not ours or not private).
std::filesystem::path runtimeFolder();

class SingleInstance {
 public:
  using Handler = std::function<void(const SecondLaunch&)>;

  enum class Role { Secondary, Primary, PrimaryNotListening };

  // log receives the diagnostic lines (never fatal).
  SingleInstance(std::filesystem::path socketPath, std::function<void(const std::string&)> log);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Connects to a running copy; when one answers, sends launch and returns Secondary.
  // Otherwise removes a stale socket file, listens, and calls handler (on the listener
  // thread) for each later launch.
  Role start(const SecondLaunch& launch, Handler handler);

  // Stops listening and deletes the socket file (only when this copy created it).
  void stop();

  const std::filesystem::path& socketPath() const { return path_; }

 private:
  void listenLoop();

  std::filesystem::path path_;
  std::function<void(const std::string&)> log_;
  Handler handler_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::thread listener_;
  bool owner_ = false;
};

}  // namespace tarnwick::host
