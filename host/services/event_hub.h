#pragma once
// Host -> page delivery: named events for the page's listeners and per-call progress channels.
// Both travel as (callback id, payload) through one ordered delivery function that the
// platform layer provides.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/ipc/command.h"

namespace tarnwick::host {

class EventHub {
 public:
  // Must deliver in call order; called from any thread.
  using Deliver = std::function<void(std::int64_t callbackId, const nlohmann::json& payload)>;

  void setDeliver(Deliver deliver);

  // Returns the event id for "plugin:event|listen".
  std::int64_t listen(const std::string& event, std::int64_t handlerId);
  void unlisten(const std::string& event, std::int64_t eventId);
  // Sends {event, id, payload} to every listener of event.
  void emit(const std::string& event, const nlohmann::json& payload);
  void deliver(std::int64_t callbackId, const nlohmann::json& payload);
  // A new page forgets the old page's listeners.
  void reset();

  std::size_t listenerCount(const std::string& event) const;

  // "plugin:event|listen", "unlisten", "emit", "emit_to".
  void registerCommands(CommandRegistry& registry);

 private:
  struct Listener {
    std::int64_t eventId;
    std::int64_t handlerId;
  };
  mutable std::mutex mutex_;
  Deliver deliver_;
  std::map<std::string, std::vector<Listener>> listeners_;
  std::int64_t nextEventId_ = 1;
};

// The CommandContext handed to every handler.
class HostContext : public CommandContext {
 public:
  HostContext(EventHub& events, std::function<void(const std::function<void()>&)> runOnMain)
      : events_(events), runOnMain_(std::move(runOnMain)) {}
  std::shared_ptr<Channel> channel(const nlohmann::json& arg) override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  void runOnMain(const std::function<void()>& fn) override;

 private:
  EventHub& events_;
  std::function<void(const std::function<void()>&)> runOnMain_;
};

}  // namespace tarnwick::host
