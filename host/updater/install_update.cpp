#include "host/updater/install_update.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "host/updater/extract_archive.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

bool isPermissionError(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// A fresh private folder, removed when this goes out of scope unless released.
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
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

fs::path makeTempIn(const fs::path& folder, const std::string& prefix, std::error_code& ec) {
  std::string pattern = (folder / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    ec = std::error_code(errno, std::generic_category());
    return {};
  }
  ec.clear();
  return pattern;
}

// Beside the bundle where possible, so that moves stay renames on one file system; in the
// system's temporary folder when the bundle's folder is not writable.
fs::path makeTempFolder(const fs::path& bundle, const std::string& kind) {
  std::error_code ec;
  fs::path path =
      makeTempIn(bundle.parent_path(), "." + bundle.filename().string() + "." + kind, ec);
  if (!ec) return path;
  if (!isPermissionError(ec) && ec != std::errc::read_only_file_system)
    throw std::runtime_error("cannot create a temporary folder for the update: " + ec.message());
  path = makeTempIn(fs::temp_directory_path(), "tarnwick-" + kind, ec);
  if (ec)
    throw std::runtime_error("cannot create a temporary folder for the update: " + ec.message());
  return path;
}

void removeIfPresent(const fs::path& path) {
  if (fs::exists(fs::symlink_status(path))) fs::remove_all(path);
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

void installUpdate(std::span<const std::uint8_t> archive, const fs::path& bundlePath,
                   const InstallHooks& hooks) {
  const fs::path bundle = fs::absolute(bundlePath).lexically_normal();
  TempFolder extracted(makeTempFolder(bundle, "update"));
  TempFolder backup(makeTempFolder(bundle, "backup"));

  extractUpdateArchive(archive, extracted.path());
  // The new bundle folder gets the installed one's permissions, not the private 0700 of a
  // temporary folder.
  std::error_code ec;
  const fs::perms mode = fs::status(bundle, ec).permissions();
  if (!ec) fs::permissions(extracted.path(), mode, ec);

  const fs::path oldBundle = backup.path() / "current_app";
  try {
    hooks.moveFolder(bundle, oldBundle);
  } catch (const fs::filesystem_error& e) {
    if (!isPermissionError(e.code())) throw std::runtime_error(e.what());
    if (!hooks.replaceWithAdminRights || !hooks.replaceWithAdminRights(extracted.path(), bundle))
      throw std::runtime_error(kMoveIntoPlaceFailed);
    extracted.release();  // now the bundle
    fs::last_write_time(bundle, fs::file_time_type::clock::now(), ec);
    return;
  }

  try {
    removeIfPresent(bundle);
    hooks.moveFolder(extracted.path(), bundle);
  } catch (const std::exception& e) {
    // The old bundle goes back where it was; if even that fails, its copy is kept.
    try {
      removeIfPresent(bundle);
      hooks.moveFolder(oldBundle, bundle);
    } catch (const std::exception& restore) {
      backup.release();
      throw std::runtime_error(std::string(e.what()) + "; the previous app is kept at " +
                               oldBundle.string() + " (" + restore.what() + ")");
    }
    throw std::runtime_error(e.what());
  }
  extracted.release();
  fs::last_write_time(bundle, fs::file_time_type::clock::now(), ec);
}

}  // namespace tarnwick::updater
