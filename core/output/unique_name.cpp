#include "core/output/unique_name.h"

#include <system_error>

namespace tarnwick::output {

std::string bareFileName(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (unsigned char c : suggested) {
    if (c < 0x20 || c == 0x7f) continue;
    name.push_back(static_cast<char>(c));
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numberedName(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::string counter = " (" + std::to_string(n) + ")";
  auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name) + counter;
  return std::string(name.substr(0, dot)) + counter + std::string(name.substr(dot));
}

std::filesystem::path uniquePath(const std::filesystem::path& folder, std::string_view name,
                                 const std::function<bool(const std::string&)>& isHeld) {
  for (unsigned n = 0;; ++n) {
    std::string candidate = numberedName(name, n);
    std::filesystem::path path = folder / candidate;
    std::error_code ec;
    bool taken = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    if (!taken && !(isHeld && isHeld(candidate))) return path;
  }
}

}  // namespace tarnwick::output
