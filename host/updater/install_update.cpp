#include "host/updater/install_update.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "host/updater/extract_archive.h"
#include "host/updater/runnable_bundle.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

bool isPermissionError(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// A fresh folder, removed when this goes out of scope unless released.
class TempFolder {
 public:
  explicit TempFolder(fs::path path) : path_(std::move(path)) {}
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string leftoverPrefix(const fs::path& bundle) {
  return "." + bundle.filename().string() + ".";
}

}  // namespace

void moveFolder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link)
    throw fs::filesystem_error("cannot move folder", from, to, ec);
  // Deleting the source afterwards must not fail half-way: check that it may be removed.
  if (::faccessat(AT_FDCWD, from.parent_path().c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw fs::filesystem_error("cannot move folder", from, to,
                               std::make_error_code(std::errc::permission_denied));
  try {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    throw;
  }
  fs::remove_all(from);
}

void exchangeFolders(const fs::path& a, const fs::path& b) {
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    throw fs::filesystem_error("cannot exchange folders", a, b,
                               std::error_code(errno, std::generic_category()));
}

void removeLeftoverUpdateFolders(const fs::path& bundlePath) {
  const fs::path bundle = fs::absolute(bundlePath).lexically_normal();
  const std::string prefix = leftoverPrefix(bundle);
  std::error_code ec;
  for (auto it = fs::directory_iterator(bundle.parent_path(), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);  // a link is removed itself, never followed
  }
}

void installUpdate(const fs::path& archive, const fs::path& bundlePath, const InstallHooks& hooks) {
  const fs::path bundle = fs::absolute(bundlePath).lexically_normal();
  std::string pattern =
      (bundle.parent_path() / (leftoverPrefix(bundle) + "update-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    const std::error_code ec(errno, std::generic_category());
    if (!isPermissionError(ec))
      throw std::runtime_error("cannot create a temporary folder for the update: " + ec.message());
    // The bundle's folder is not ours to change: the privileged side unpacks and verifies
    // the archive itself.
    if (!hooks.installWithAdminRights || !hooks.installWithAdminRights())
      throw std::runtime_error(kMoveIntoPlaceFailed);
    return;
  }
  TempFolder staged(pattern);
  extractUpdateArchive(archive, staged.path());
  requireRunnableBundle(staged.path(), bundle);
  // The new bundle folder gets the installed one's permissions, not mkdtemp's 0700.
  std::error_code ec;
  const fs::perms mode = fs::status(bundle, ec).permissions();
  if (!ec) fs::permissions(staged.path(), mode, ec);

  try {
    exchangeFolders(staged.path(), bundle);
  } catch (const fs::filesystem_error& e) {
    if (isPermissionError(e.code())) {
      if (!hooks.installWithAdminRights || !hooks.installWithAdminRights())
        throw std::runtime_error(kMoveIntoPlaceFailed);
      return;
    }
    throw std::runtime_error(e.what());
  }
  // From here the new bundle is in place; staged holds the old one, removed on the way out
  // (or at the next start when this process ends first).
  if (hooks.afterExchange) hooks.afterExchange();
  fs::last_write_time(bundle, fs::file_time_type::clock::now(), ec);
}

}  // namespace tarnwick::updater
