#pragma once
// Real fixtures for the updater tests: an openssl-made CA, a local HTTPS server, minisign
// keys made by the minisign tool, tar.gz archives, and a stand-in for the host's router.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/ipc/command.h"

namespace tarnwick::updater::testing {

namespace fs = std::filesystem;

// A fresh folder under the test temp dir, removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs argv (no shell); throws with its output when it fails. Returns standard output.
std::string run(const std::vector<std::string>& argv);

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& bytes);
std::string base64(const std::string& bytes);

// A CA and a server certificate for 127.0.0.1 signed by it, made once per process.
struct TestCertificates {
  fs::path caCert, serverCert, serverKey;
};
const TestCertificates& testCertificates();
// A second CA whose certificate signs nothing the server uses.
const TestCertificates& otherCertificates();

class HttpsServer {
 public:
  HttpsServer(const TestCertificates& certs, const fs::path& root);
  ~HttpsServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const;  // path starts with "/"
  // Requests received so far: {"path", "accept", "userAgent"}.
  std::vector<nlohmann::json> requests() const;

 private:
  fs::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 with nothing listening.
int closedPort();

// A minisign key pair made by the minisign tool (no password).
class MinisignKeyPair {
 public:
  explicit MinisignKeyPair(const fs::path& dir);
  std::string publicKeyText() const { return readFile(publicKey_); }
  // The text of the .minisig file for file, prehashed by default or legacy; the trusted
  // comment names version the way scripts/sign-release.sh does.
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& version = "2.0.7") const;

 private:
  fs::path publicKey_, secretKey_;
};

// tar.gz archive entries.
struct ArchiveEntry {
  enum Kind { File, Dir, Symlink, Hardlink, Fifo, CharDevice } kind;
  std::string path;
  std::string content;  // file bytes, or the link target
  int mode = 0644;
};
std::string makeTarGz(const std::vector<ArchiveEntry>& entries);

// Every entry below root with its kind, mode and content (link target for links), to compare
// a tree before and after.
std::map<std::string, std::string> snapshotTree(const fs::path& root);

// A real ELF program of this machine that prints the version.txt of its bundle's Resources.
const std::string& testAppBytes();
// The same program with another machine in its ELF header.
std::string elfForAnotherMachine();

// A minimal runnable bundle folder: Contents/Info.plist naming "tarnwick", Contents/MacOS/
// tarnwick and tarnwick-worker (both testAppBytes()), Contents/Resources/version.txt.
void makeBundle(const fs::path& bundle, const std::string& version);

// Takes away root's power to ignore file permissions on this thread, so permission failures
// can be tested as root; does nothing for other users.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride();
  ~WithoutPermissionOverride();

 private:
  bool dropped_ = false;
  std::uint32_t saved_[2] = {0, 0};
};

// The host's router, reduced to what the updater uses.
class TestChannel : public host::Channel {
 public:
  void send(const nlohmann::json& payload) override;
  std::vector<nlohmann::json> payloads() const;

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> payloads_;
};

class TestRouter : public host::CommandRegistry, public host::CommandContext {
 public:
  void add(std::string command, host::HandlerThread thread, host::CommandHandler handler) override;
  std::shared_ptr<host::Channel> channel(const nlohmann::json& arg) override;
  void emit(const std::string& event, const nlohmann::json& payload) override {}
  void runOnMain(const std::function<void()>& fn) override;

  // Calls a command as the page would; throws what the handler throws.
  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object());
  std::shared_ptr<TestChannel> channelById(std::int64_t id);
  host::HandlerThread threadOf(const std::string& command) const { return threads_.at(command); }
  int mainThreadCalls() const { return mainCalls_; }

 private:
  std::map<std::string, host::CommandHandler> handlers_;
  std::map<std::string, host::HandlerThread> threads_;
  std::map<std::int64_t, std::shared_ptr<TestChannel>> channels_;
  int mainCalls_ = 0;
};

}  // namespace tarnwick::updater::testing
