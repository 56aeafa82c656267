#pragma once
// The worker's file-system boundary where the kernel has no Landlock: a user and mount
// namespace of its own whose root holds only the readable paths (read-only) and the spool
// folder (writable), each at its own path.
#include <filesystem>
#include <string>
#include <vector>

#include "worker/unprivileged_id.h"

namespace tarnwick::worker {

// Must run while the process has one thread. Paths that do not exist are left out. With
// leaveRoot (started as root), the spool is handed to kUnprivilegedId and the process ends
// as that identity outside its namespace, holding nothing of root's.
// Returns false, changing nothing that matters, when the kernel refuses the namespaces;
// throws std::runtime_error when it fails half way.
bool enterPrivateRoot(const std::vector<std::string>& readable,
                      const std::filesystem::path& writableFolder, bool leaveRoot = false);

}  // namespace tarnwick::worker
