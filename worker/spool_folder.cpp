/*
 * Picks the spool folder: an absolute TARNWICK_SPOOL_DIR, else the system's temporary folder, else
 * /tmp when that lookup fails.
 */
#include "worker/spool_folder.h"

#include <cstdlib>
#include <system_error>

namespace tarnwick::worker {

std::filesystem::path spoolFolder() {
  if (const char* dir = std::getenv("TARNWICK_SPOOL_DIR"); dir && *dir == '/') return dir;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : tmp;
}

}  // namespace tarnwick::worker
