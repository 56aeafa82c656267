/*
 * Makes the folder an update archive is downloaded into, removes it again, and writes the archive
 * file. A DownloadFolder deletes its folder when destroyed; a run killed before that leaves it
 * behind, and the sweep finds those in the temporary folder by the process id in their names.
 * ArchiveWriter takes blocks in file order and reports late errors in close().
 */
#include "host/updater/download_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

// Shared by the constructor and the sweep, which must agree on the form: prefix, process id, dash,
// random characters.
constexpr std::string_view kTemporaryPrefix = "tarnwick-update-";

std::string systemMessage(int error) { return std::generic_category().message(error); }

}  // namespace

DownloadFolder::DownloadFolder(const fs::path& bundlePath) {
  const fs::path bundle = fs::absolute(bundlePath).lexically_normal();
  std::string beside =
      (bundle.parent_path() / ("." + bundle.filename().string() + ".download-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so it needs a writable string. Any failure here leads to
  // the temporary folder.
  if (::mkdtemp(beside.data())) {
    path_ = beside;
    return;
  }
  // The bundle's folder is not ours: the privileged side reads the archive from here.
  std::string temporary = (fs::temp_directory_path() /
                           (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
                              .string();
  if (!::mkdtemp(temporary.data()))
    throw std::runtime_error("cannot create a folder for the update download: " +
                             systemMessage(errno));
  path_ = temporary;
}

DownloadFolder::~DownloadFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void removeLeftoverTemporaryDownloads() {
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  if (ec) return;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kTemporaryPrefix)) continue;
    const std::string rest = name.substr(kTemporaryPrefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) continue;
    char* end = nullptr;
    // For "1234-aB3dE9" dash is 4 and strtol must stop exactly there; "12x4-aB3dE9" stops at 2 and
    // is skipped.
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str() + dash || pid <= 0) continue;
    // Only our own folders, never through a link, and never one a live process still uses.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    // Signal 0 only tests for the process. Just ESRCH proves it gone; EPERM means it runs as
    // another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

ArchiveWriter::ArchiveWriter(const fs::path& path) {
  fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_)
    throw std::runtime_error("cannot create " + path.string() + ": " + systemMessage(errno));
}

void ArchiveWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // A write may be partial: if 6 of 10 bytes are taken, the loop goes on with 4. A result of 0
    // sets no errno, so it is reported as a full disk.
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::runtime_error("cannot write the update download: " +
                               systemMessage(n < 0 ? errno : ENOSPC));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
}

void ArchiveWriter::close() {
  if (fd_.reset() != 0)
    throw std::runtime_error("cannot write the update download: " + systemMessage(errno));
}

}  // namespace tarnwick::updater
