#include "host/ipc/router.h"

#include <unistd.h>

namespace tarnwick::host {

Reply Reply::json(const nlohmann::json& value) {
  Reply reply;
  // The replace mode writes U+FFFD for bytes that are not valid UTF-8, where the default mode
  // would throw and lose the whole result.
  reply.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return reply;
}

Reply Reply::bytes(std::vector<std::uint8_t> data) {
  Reply reply;
  reply.mediaType = "application/octet-stream";
  reply.body.assign(data.begin(), data.end());
  return reply;
}

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

Reply Reply::fromFile(std::shared_ptr<FileBody> file) {
  Reply reply;
  reply.mediaType = "application/octet-stream";
  reply.file = std::move(file);
  return reply;
}

Reply Reply::error(int status, std::string text) {
  Reply reply;
  reply.status = status;
  reply.mediaType = "text/plain; charset=utf-8";
  reply.body = std::move(text);
  return reply;
}

Reply Reply::failure(const std::string& kind, const std::string& message,
                     std::optional<std::size_t> file) {
  nlohmann::json body = {{"kind", kind}, {"message", message}};
  if (file) body["file"] = *file;
  Reply reply = Reply::json(body);
  reply.status = 500;
  return reply;
}

void CommandRouter::addRoute(Route route) {
  std::lock_guard lock(mutex_);
  const std::string name = route.command;
  // Registering a name again replaces the earlier route.
  routes_[name] = std::move(route);
}

void CommandRouter::add(std::string command, HandlerThread thread, CommandHandler handler) {
  addRoute(Route{std::move(command), thread, std::move(handler)});
}

void CommandRouter::addBytes(std::string command, HandlerThread thread, BytesHandler handler) {
  addRoute(Route{std::move(command), thread, std::move(handler)});
}

void CommandRouter::addFile(std::string command, HandlerThread thread, FileHandler handler) {
  addRoute(Route{std::move(command), thread, std::move(handler)});
}

// With a and b registered and b and c permitted, a lands in the first list and c in the second.
CommandRouter::Coverage CommandRouter::coverage() const {
  std::lock_guard lock(mutex_);
  Coverage c;
  for (const auto& [name, _] : routes_) {
    if (!permissions_.allows(name)) c.registeredNotPermitted.push_back(name);
  }
  for (const auto& name : permissions_.allowed()) {
    if (!routes_.count(name)) c.permittedNotRegistered.push_back(name);
  }
  return c;
}

CommandRouter::Route CommandRouter::resolve(const std::string& command) const {
  switch (permissions_.check(command)) {
    case AclDecision::NotFound:
      throw IpcError(command + " not found");
    case AclDecision::NotAllowed:
      throw IpcError(command + " not allowed by ACL");
    case AclDecision::Allowed:
      break;
  }
  std::lock_guard lock(mutex_);
  auto it = routes_.find(command);
  if (it == routes_.end()) throw IpcError(command + " not found");
  // Returned by copy, so the handler can run after the lock is released and a later add() cannot
  // change a route in use.
  return it->second;
}

Reply CommandRouter::run(const Route& route, const IpcRequest& request, CommandContext& context) {
  try {
    if (auto* handler = std::get_if<CommandHandler>(&route.handler)) {
      return Reply::json((*handler)(request, context));
    }
    if (auto* handler = std::get_if<BytesHandler>(&route.handler)) {
      return Reply::bytes((*handler)(request, context));
    }
    auto file = std::get<FileHandler>(route.handler)(request, context);
    if (!file) throw std::runtime_error(route.command + " failed");
    return Reply::fromFile(std::move(file));
  } catch (const KindedFailure& e) {
    return Reply::failure(e.kind(), e.what(), e.file());
  } catch (const std::exception& e) {
    return Reply::error(500, e.what());
  } catch (...) {
    return Reply::error(500, route.command + " failed");
  }
}

Reply CommandRouter::dispatch(const IpcRequest& request, CommandContext& context) const {
  Route route;
  try {
    route = resolve(request.command);
  } catch (const IpcError& e) {
    return Reply::error(403, e.what());
  }
  // route.thread is not read here, so the handler runs on the calling thread.
  return run(route, request, context);
}

}  // namespace tarnwick::host
