#pragma once
// Where a downloaded update archive lies while it is verified and unpacked: on disk, never in
// memory, in a folder only this user can enter.
#include <cstdint>
#include <filesystem>
#include <span>

#include "host/updater/unique_fd.h"

namespace tarnwick::updater {

// A fresh 0700 folder: beside the bundle as ".<bundle name>.download-XXXXXX" (an interrupted
// run's is removed at the next start with the other leftovers), or, when the bundle's folder
// is not ours to write, "tarnwick-update-<pid>-XXXXXX" in the temporary folder. Removed with
// what it holds when this goes out of scope. Throws std::runtime_error.
class DownloadFolder {
 public:
  explicit DownloadFolder(const std::filesystem::path& bundle);
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  ~DownloadFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path archive() const { return path_ / "update.tar.gz"; }

 private:
  std::filesystem::path path_;
};

// Removes "tarnwick-update-<pid>-*" folders of this user in the temporary folder whose
// process has ended.
void removeLeftoverTemporaryDownloads();

// A new file (never an existing one, never through a link) written in order. Throws
// std::runtime_error with the file system's message.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const std::filesystem::path& path);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void close();
  std::uint64_t size() const { return size_; }

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace tarnwick::updater
