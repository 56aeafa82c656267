#pragma once
#include <filesystem>

namespace tarnwick::worker {

// The private folder the worker writes in: TARNWICK_SPOOL_DIR as the host set it, else the
// temporary folder.
std::filesystem::path spoolFolder();

}  // namespace tarnwick::worker
