/*
 * Chooses where a saved file goes and writes it without replacing an existing one. saveNew holds a
 * free name through reserve, creates the file exclusively, lets the callback fill the descriptor,
 * then drops the hold and records the path as saved. Held and saved paths are two sets behind one
 * mutex, which is not held while the callback writes. Both sets compare path text, so a file must
 * be asked for through the same spelling of its folder.
 */
#include "host/downloads/download_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/output/unique_name.h"
#include "host/platform/desktop_folders.h"

namespace tarnwick::host {

std::filesystem::path downloadFolder() {
  // A variable set to an empty string counts as unset.
  if (const char* dir = std::getenv("TARNWICK_DOWNLOAD_DIR"); dir && *dir) return dir;
  if (auto dir = platform::userDownloadFolder(); !dir.empty()) return dir;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : cwd;
}

std::filesystem::path DownloadNames::reserve(const std::filesystem::path& folder,
                                             std::string_view suggested) {
  std::lock_guard lock(mutex_);
  const std::string name = output::bareFileName(suggested);
  // The check and the insert below share one lock, so two threads cannot be given the same name.
  // The callback runs with mutex_ held and must read held_ directly; calling another locking
  // method from it would deadlock.
  auto path = output::uniquePath(folder, name, [&](const std::string& candidate) {
    return held_.count((folder / candidate).string()) > 0;
  });
  held_.insert(path.string());
  return path;
}

void DownloadNames::release(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  held_.erase(path.string());
}

std::string DownloadNames::saveNew(const std::filesystem::path& folder, std::string_view suggested,
                                   const std::function<void(int fd)>& write) {
  std::error_code ec;
  // An error here is not reported at once: if the folder is still missing, the open below fails
  // and gives the reason.
  std::filesystem::create_directories(folder, ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = reserve(folder, suggested);
    // O_EXCL: another program may create the same name between the check and the open.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Copied first, because release may change errno.
      const int err = errno;
      release(path);
      if (err == EEXIST) continue;
      throw std::runtime_error("cannot save " + path.filename().string() + ": " +
                               std::system_category().message(err));
    }
    try {
      write(fd);
      if (::close(fd) != 0) {
        // The descriptor must not be closed a second time in the catch block, where its number
        // could already belong to a file opened by another thread.
        fd = -1;
        throw std::runtime_error("cannot save " + path.filename().string() + ": " +
                                 std::system_category().message(errno));
      }
    } catch (...) {
      if (fd >= 0) ::close(fd);
      ::unlink(path.c_str());
      release(path);
      throw;
    }
    // The file exists by now, so the name stays taken on disk without the hold.
    release(path);
    recordSaved(path);
    return path.filename().string();
  }
  throw std::runtime_error("cannot find a free file name for " + std::string(suggested));
}

void DownloadNames::recordSaved(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  saved_.insert(path.string());
}

bool DownloadNames::wasSaved(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  return saved_.count(path.string()) > 0;
}

void writeAllBytes(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("write failed: " + std::system_category().message(errno));
    // write may take fewer bytes than offered: if 4 of 10 are written, the next round offers the
    // other 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace tarnwick::host
