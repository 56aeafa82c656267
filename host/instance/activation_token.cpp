#include "host/instance/activation_token.h"

namespace tarnwick::host {

bool isUsableActivationToken(std::string_view token) {
  if (token.empty() || token.size() > 512) return false;
  for (char c : token) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::string activationToken(const char* xdgActivationToken, const char* desktopStartupId) {
  for (const char* value : {xdgActivationToken, desktopStartupId}) {
    if (value && isUsableActivationToken(value)) return value;
  }
  return "";
}

std::vector<std::string> withActivationToken(std::vector<std::string> args,
                                             const std::string& token) {
  if (token.empty() || args.empty()) return args;
  args.insert(args.begin() + 1, std::string(kActivationTokenOption) + token);
  return args;
}

std::optional<std::string> takeActivationToken(std::vector<std::string>& args) {
  if (args.size() < 2 || !args[1].starts_with(kActivationTokenOption)) return std::nullopt;
  std::string token = args[1].substr(kActivationTokenOption.size());
  args.erase(args.begin() + 1);
  if (!isUsableActivationToken(token)) return std::nullopt;
  return token;
}

}  // namespace tarnwick::host
