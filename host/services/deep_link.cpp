/*
 * Picks the program's own links out of launch arguments, keeps the latest set and announces it. A
 * page that starts listening too late for the event can still fetch the set through the command.
 */
#include "host/services/deep_link.h"

#include <strings.h>

#include "host/services/event_hub.h"

namespace tarnwick::host {

bool DeepLinks::isLink(std::string_view arg) const {
  // Needs at least one character after the colon: for a scheme "abc", "ABC:x" passes and "abc:"
  // does not. The length check also protects the index.
  return arg.size() > scheme_.size() + 1 && arg[scheme_.size()] == ':' &&
         ::strncasecmp(arg.data(), scheme_.c_str(), scheme_.size()) == 0;
}

std::vector<std::string> DeepLinks::urlsIn(const std::vector<std::string>& args) const {
  std::vector<std::string> urls;
  for (const auto& arg : args) {
    if (isLink(arg)) urls.push_back(arg);
  }
  return urls;
}

void DeepLinks::open(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  {
    std::lock_guard lock(mutex_);
    urls_ = urls;
  }
  // Emitted after the lock is released, so a listener's request for current() does not have to
  // wait for the delivery.
  events_.emit(kDeepLinkEvent, urls);
}

nlohmann::json DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  if (!urls_) return nullptr;
  return *urls_;
}

void DeepLinks::registerCommands(CommandRegistry& registry) {
  registry.add("plugin:deep-link|get_current", HandlerThread::Background,
               [this](const IpcRequest&, CommandContext&) -> nlohmann::json { return current(); });
}

}  // namespace tarnwick::host
