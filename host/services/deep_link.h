#pragma once
// The deep-link state: the URLs of the program's scheme from the latest open request (the
// first launch's arguments or a second launch's forwarded arguments).
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc/command.h"

namespace tarnwick::host {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

class EventHub;

class DeepLinks {
 public:
  DeepLinks(std::string scheme, EventHub& events) : scheme_(std::move(scheme)), events_(events) {}

  // A URL of the scheme (case-insensitive scheme, then ":").
  bool isLink(std::string_view arg) const;
  // The arguments that are URLs of the scheme.
  std::vector<std::string> urlsIn(const std::vector<std::string>& args) const;

  // Replaces the list and emits "deep-link://new-url"; an empty list changes nothing.
  void open(const std::vector<std::string>& urls);

  // null until the first request, else the array of URLs.
  nlohmann::json current() const;

  // "plugin:deep-link|get_current".
  void registerCommands(CommandRegistry& registry);

 private:
  std::string scheme_;
  EventHub& events_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> urls_;
};

}  // namespace tarnwick::host
