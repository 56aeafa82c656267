#include "worker/memory_cgroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick::worker {
namespace {

std::string readSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes as the cgroup files want it: one write of the whole value.
bool writeValue(const std::filesystem::path& path, const std::string& value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, value.data(), value.size()) == ssize_t(value.size());
  ::close(fd);
  return ok;
}

bool listsWord(const std::string& text, const std::string& word) {
  std::istringstream words(text);
  for (std::string w; words >> w;)
    if (w == word) return true;
  return false;
}

}  // namespace

std::filesystem::path ownCgroupFolder() {
  // "0::/path": the unified hierarchy's line.
  std::string group;
  {
    std::istringstream lines(readSmallFile("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("0::")) group = line.substr(3);
  }
  if (group.empty() || group.find("..") != std::string::npos) return {};
  // Fields of mountinfo: ... mount-point (5th) ... " - " fstype source options.
  std::istringstream mounts(readSmallFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(mounts, line);) {
    const auto dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (root != "/" || point.find('\\') != std::string::npos) continue;  // escaped or a subtree
    return std::filesystem::path(point) / group.substr(group.starts_with("/") ? 1 : 0);
  }
  return {};
}

std::unique_ptr<MemoryCgroup> MemoryCgroup::create(std::uint64_t limit) {
  const std::filesystem::path own = ownCgroupFolder();
  return own.empty() ? nullptr : createIn(own, limit);
}

std::unique_ptr<MemoryCgroup> MemoryCgroup::createIn(const std::filesystem::path& parent,
                                                     std::uint64_t limit) {
  if (limit == 0) return nullptr;
  if (!listsWord(readSmallFile(parent / "cgroup.subtree_control"), "memory")) return nullptr;
  if (::access(parent.c_str(), W_OK) != 0) return nullptr;
  static std::atomic<unsigned> made{0};
  const std::filesystem::path path =
      parent / ("tarnwick-worker-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
  if (::mkdir(path.c_str(), 0755) != 0) return nullptr;
  auto group = std::make_unique<MemoryCgroup>(path);
  if (!writeValue(path / "memory.max", std::to_string(limit))) return nullptr;
  // Absent where swap is not accounted: there is no swap to keep it from then.
  writeValue(path / "memory.swap.max", "0");
  return group;
}

MemoryCgroup::~MemoryCgroup() { ::rmdir(path_.c_str()); }

bool MemoryCgroup::add(pid_t pid) const {
  return writeValue(path_ / "cgroup.procs", std::to_string(pid));
}

bool MemoryCgroup::oomKilled() const {
  std::istringstream events(readSmallFile(path_ / "memory.events"));
  for (std::string key; events >> key;) {
    unsigned long long count = 0;
    events >> count;
    if (key == "oom_kill" && count > 0) return true;
  }
  return false;
}

}  // namespace tarnwick::worker
