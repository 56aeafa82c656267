#pragma once
// The page's command permissions: the fixed list every window shares, plus the program's own
// processing and opened-files services. Checked before any handler runs.
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

// The fixed list of window-shell and plugin commands the page may call (100 names).
std::span<const std::string_view> shellPermissions();

// The processing service's own commands ("plugin:processing|save", ...).
std::span<const std::string_view> processingCommands();

// The opened-files service's commands ("plugin:opened-files|pending", "…|read").
std::span<const std::string_view> openedFileCommands();

// "plugin:window|set_focus" -> "window"; empty when the name has no "plugin:<service>|" form.
std::string serviceOf(std::string_view command);

enum class AclDecision { Allowed, NotAllowed, NotFound };

class Permissions {
 public:
  // allowed: every permitted command; services: every service that exists in this program.
  Permissions(std::vector<std::string> allowed, std::set<std::string, std::less<>> services);

  // Refuses a command of a service that does not exist (NotFound) before checking the list.
  AclDecision check(std::string_view command) const;
  bool allows(std::string_view command) const { return allowed_.count(command) > 0; }
  const std::set<std::string, std::less<>>& allowed() const { return allowed_; }

 private:
  std::set<std::string, std::less<>> allowed_;
  std::set<std::string, std::less<>> services_;
};

// The services of this program: the registered ones, the window shell's built-in ones, the
// processing service, and the services named by extraCommands (the worker's command families).
std::set<std::string, std::less<>> knownServices(const std::vector<std::string>& extraCommands);

}  // namespace tarnwick::host
