#pragma once
// A cgroup v2 group of one worker whose memory.max is the budget and memory.swap.max 0, so
// the kernel counts everything the worker holds (page cache and mapped files too) and never
// swaps it. Made only where this process's own group is writable and already hands the memory
// controller to its children (root with a writable /sys/fs/cgroup, a delegated systemd
// scope); elsewhere there is none and the worker's RLIMIT_DATA alone holds.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tarnwick::worker {

class MemoryCgroup {
 public:
  // A new group below this process's own, or nullptr when the system offers none.
  static std::unique_ptr<MemoryCgroup> create(std::uint64_t limit);
  // The same below `parent` (a cgroup v2 folder).
  static std::unique_ptr<MemoryCgroup> createIn(const std::filesystem::path& parent,
                                                std::uint64_t limit);
  explicit MemoryCgroup(std::filesystem::path path) : path_(std::move(path)) {}
  // Removes the group; the kernel allows it once its processes have ended.
  ~MemoryCgroup();
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;

  // Moves the process in; false when the kernel refuses.
  bool add(pid_t pid) const;
  // True once the kernel's out-of-memory killer has ended a process of the group.
  bool oomKilled() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// This process's own cgroup v2 folder (from /proc/self/cgroup and the cgroup2 mount), or
// empty when it has none.
std::filesystem::path ownCgroupFolder();

}  // namespace tarnwick::worker
