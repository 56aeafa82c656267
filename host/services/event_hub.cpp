/*
 * Passes events and channel messages from the host to callbacks in the page. Pages register a
 * callback id per event name; emit() looks up the listeners and hands one message for each to the
 * deliver function, while deliver() addresses a callback directly, as channels do. One mutex
 * covers the listeners and the deliver function, and it is held during delivery, so a slow deliver
 * function holds up the other calls. HostContext gives command handlers access to the same hub.
 */
#include "host/services/event_hub.h"

#include <algorithm>

namespace tarnwick::host {
namespace {

// Keeps only a reference to the hub, which must outlive the channel even when a handler holds on
// to it after its call.
class PageChannel : public Channel {
 public:
  PageChannel(EventHub& events, std::int64_t id) : events_(events), id_(id) {}
  void send(const nlohmann::json& payload) override { events_.deliver(id_, payload); }

 private:
  EventHub& events_;
  std::int64_t id_;
};

std::string requireString(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    throw IpcError(std::string("missing string argument ") + key);
  }
  return it->get<std::string>();
}

// A number with a fraction is refused instead of being cut, since these values are ids.
std::int64_t requireInteger(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) {
    throw IpcError(std::string("missing integer argument ") + key);
  }
  return it->get<std::int64_t>();
}

}  // namespace

void EventHub::setDeliver(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

std::int64_t EventHub::listen(const std::string& event, std::int64_t handlerId) {
  std::lock_guard lock(mutex_);
  // Counted across all event names, so two listeners with the same callback still have different
  // ids and can be removed separately.
  const std::int64_t id = nextEventId_++;
  listeners_[event].push_back({id, handlerId});
  return id;
}

void EventHub::unlisten(const std::string& event, std::int64_t eventId) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  // Unknown ids change nothing. The event's entry stays even when its list becomes empty, and
  // listenerCount() then gives 0.
  std::erase_if(it->second, [&](const Listener& l) { return l.eventId == eventId; });
}

void EventHub::emit(const std::string& event, const nlohmann::json& payload) {
  // Delivered under the lock so that concurrent emits keep one order for every listener.
  std::lock_guard lock(mutex_);
  // Without a deliver function the event is dropped, not kept for later.
  if (!deliver_) return;
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  for (const auto& listener : it->second) {
    deliver_(listener.handlerId,
             {{"event", event}, {"id", listener.eventId}, {"payload", payload}});
  }
}

void EventHub::deliver(std::int64_t callbackId, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  if (deliver_) deliver_(callbackId, payload);
}

// Keeps the deliver function and the id counter. A late unlisten with an id from before the reset
// therefore cannot hit a new listener.
void EventHub::reset() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

std::size_t EventHub::listenerCount(const std::string& event) const {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  return it == listeners_.end() ? 0 : it->second.size();
}

void EventHub::registerCommands(CommandRegistry& registry) {
  registry.add("plugin:event|listen", HandlerThread::Background,
               [this](const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 return listen(requireString(req.args, "event"),
                               requireInteger(req.args, "handler"));
               });
  registry.add("plugin:event|unlisten", HandlerThread::Background,
               [this](const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 unlisten(requireString(req.args, "event"), requireInteger(req.args, "eventId"));
                 return nullptr;
               });
  auto emitHandler = [this](const IpcRequest& req, CommandContext&) -> nlohmann::json {
    // The payload is optional and becomes null when left out; the event name is required.
    emit(requireString(req.args, "event"), req.args.value("payload", nlohmann::json()));
    return nullptr;
  };
  registry.add("plugin:event|emit", HandlerThread::Background, emitHandler);
  // One window: emitting to a target reaches the same listeners.
  registry.add("plugin:event|emit_to", HandlerThread::Background, emitHandler);
}

// Expects the form {"__channel": 9}, where the integer is the page's callback id. Other shapes
// throw before a channel is made.
std::shared_ptr<Channel> HostContext::channel(const nlohmann::json& arg) {
  if (!arg.is_object() || !arg.contains("__channel") || !arg["__channel"].is_number_integer()) {
    throw IpcError("argument is not a channel");
  }
  return std::make_shared<PageChannel>(events_, arg["__channel"].get<std::int64_t>());
}

void HostContext::emit(const std::string& event, const nlohmann::json& payload) {
  events_.emit(event, payload);
}

// Leaves the thread and the waiting to the function given at construction; the tests pass one that
// runs fn on the spot.
void HostContext::runOnMain(const std::function<void()>& fn) { runOnMain_(fn); }

}  // namespace tarnwick::host
