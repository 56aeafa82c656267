#pragma once
// How host services offer commands to the page. A command is "plugin:<service>|<name>";
// the router checks the permission list before any handler runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::host {

// The text of an IpcError reaches the page unchanged as the rejection of invoke().
class IpcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure whose kind the page acts on ("input", "password", "usage", "limit", "deadline",
// "internal": worker/commands.json's "failures"); the reply carries {kind, message}.
class KindedFailure : public std::runtime_error {
 public:
  KindedFailure(std::string kind, const std::string& message, std::optional<std::size_t> file = {})
      : std::runtime_error(message), kind_(std::move(kind)), file_(file) {}
  const std::string& kind() const { return kind_; }
  // Which of the call's files (from 0) it is about, when known; the reply's "file".
  std::optional<std::size_t> file() const { return file_; }

 private:
  std::string kind_;
  std::optional<std::size_t> file_;
};

struct IpcFile {
  std::string name;
  std::string mediaType;
  std::vector<std::uint8_t> bytes;
};

struct IpcRequest {
  std::string command;  // "plugin:updater|check"
  nlohmann::json args = nlohmann::json::object();
  std::vector<IpcFile> files;
  std::string windowLabel = "main";
};

// A per-call progress channel the page created (passed in args as {"__channel": id}).
// Payloads are delivered to the page in the order sent; safe to call from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const nlohmann::json& payload) = 0;
};

class CommandContext {
 public:
  virtual ~CommandContext() = default;
  // The channel named by an argument value; throws IpcError when it is not a channel.
  virtual std::shared_ptr<Channel> channel(const nlohmann::json& arg) = 0;
  // Emits an event to every page listener of that name; safe from any thread.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  // Runs fn on the main (event-loop) thread and waits for it.
  virtual void runOnMain(const std::function<void()>& fn) = 0;
};

enum class HandlerThread {
  Main,        // window and web-view work
  Background,  // network, disk and worker calls; runs on the task pool
};

// A handler returns the JSON result or throws IpcError (any std::exception is sent as its what()).
using CommandHandler = std::function<nlohmann::json(const IpcRequest&, CommandContext&)>;

// A handler whose reply is raw bytes (application/octet-stream; invoke() resolves with an
// ArrayBuffer). For previews and other small things only: host -> page bodies are slow.
using BytesHandler = std::function<std::vector<std::uint8_t>(const IpcRequest&, CommandContext&)>;

// An open file whose contents are the reply (application/octet-stream), streamed to the page
// without being read into memory. The descriptor is closed with the last copy of the reply.
class FileBody {
 public:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

using FileHandler = std::function<std::shared_ptr<FileBody>(const IpcRequest&, CommandContext&)>;

class CommandRegistry {
 public:
  virtual ~CommandRegistry() = default;
  virtual void add(std::string command, HandlerThread thread, CommandHandler handler) = 0;
  virtual void addBytes(std::string command, HandlerThread thread, BytesHandler handler) {
    throw std::logic_error("this registry takes no byte handlers: " + command);
  }
  virtual void addFile(std::string command, HandlerThread thread, FileHandler handler) {
    throw std::logic_error("this registry takes no file handlers: " + command);
  }
};

}  // namespace tarnwick::host
