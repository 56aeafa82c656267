#include "cli/private_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <system_error>

#include "worker/unprivileged_id.h"

namespace tarnwick::cli {
namespace {

constexpr const char* kLockName = ".lock";

bool ended(const std::filesystem::path& folder, const struct stat& st) {
  worker::FileDescriptor lock(
      ::open((folder / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (lock.get() < 0) return errno == ENOENT && std::time(nullptr) - st.st_mtime > 24 * 3600;
  return ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

// The lock is taken before the file has its name: a run sweeping at the same moment must not
// find it free in between and remove the new folder.
worker::FileDescriptor holdPrivateFolder(const std::filesystem::path& folder) {
  const std::filesystem::path unnamed = folder / ".lock-new";
  worker::FileDescriptor lock(
      ::open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return lock;
  ::flock(lock.get(), LOCK_EX);
  ::rename(unnamed.c_str(), (folder / kLockName).c_str());
  return lock;
}

void removeStalePrivateFolders(const std::filesystem::path& base) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // mkdtemp's names: the prefix and six characters.
    if (!name.starts_with(kPrivateFolderPrefix) || name.size() != kPrivateFolderPrefix.size() + 6)
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Run as root, the worker made the folder its unprivileged identity's.
    if (st.st_uid != ::getuid() && !(::getuid() == 0 && st.st_uid == worker::kUnprivilegedId))
      continue;
    std::error_code ignored;
    if (ended(it->path(), st)) std::filesystem::remove_all(it->path(), ignored);
  }
}

}  // namespace tarnwick::cli
