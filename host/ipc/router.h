#pragma once
// The command router: the permission check, then the handler of the command. Transport-free:
// the platform layer turns scheme requests into IpcRequests and Replies into responses.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/config/permissions.h"
#include "host/ipc/command.h"

namespace tarnwick::host {

struct Reply {
  int status = 200;  // 200, or an error status whose body is the error text
  std::string mediaType = "application/json";
  std::string body;
  std::shared_ptr<FileBody> file;  // when set, the body is this file's contents
  static Reply json(const nlohmann::json& value);
  static Reply bytes(std::vector<std::uint8_t> data);
  static Reply fromFile(std::shared_ptr<FileBody> file);
  static Reply error(int status, std::string text);
  // A failure the page tells apart by kind: JSON {"kind": ..., "message": ...}, and "file",
  // the index of the call's file it is about, when known.
  static Reply failure(const std::string& kind, const std::string& message,
                       std::optional<std::size_t> file = {});
};

class CommandRouter : public CommandRegistry {
 public:
  explicit CommandRouter(Permissions permissions) : permissions_(std::move(permissions)) {}

  void add(std::string command, HandlerThread thread, CommandHandler handler) override;
  void addBytes(std::string command, HandlerThread thread, BytesHandler handler) override;
  void addFile(std::string command, HandlerThread thread, FileHandler handler) override;

  struct Route {
    std::string command;
    HandlerThread thread = HandlerThread::Background;
    std::variant<CommandHandler, BytesHandler, FileHandler> handler;
  };

  // The permission check. Throws IpcError "<name> not allowed by ACL" for a command outside
  // the list and "<name> not found" for an unknown service or a permitted command nobody
  // implements.
  Route resolve(const std::string& command) const;

  // Runs the handler; every failure becomes an error reply carrying its text.
  static Reply run(const Route& route, const IpcRequest& request, CommandContext& context);

  // resolve + run in one step (tests and the main-thread fast path).
  Reply dispatch(const IpcRequest& request, CommandContext& context) const;

  const Permissions& permissions() const { return permissions_; }

  // What the services registered that the list does not permit (a fault: the page could
  // never reach it), and what the list permits that nobody registered (answered "not found").
  struct Coverage {
    std::vector<std::string> registeredNotPermitted;
    std::vector<std::string> permittedNotRegistered;
  };
  Coverage coverage() const;

 private:
  void addRoute(Route route);

  Permissions permissions_;
  mutable std::mutex mutex_;
  std::map<std::string, Route, std::less<>> routes_;
};

}  // namespace tarnwick::host
