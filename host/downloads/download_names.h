#pragma once
// Where saved files go: the Downloads folder, under the suggested name reduced to a bare file
// name and made unique with " (1)", " (2)", ... Names held by saves still being written count
// as taken, so page downloads and host saves in flight never pick the same file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::host {

// TARNWICK_DOWNLOAD_DIR when set (tests), else the desktop's Downloads folder, else the
// current working folder.
std::filesystem::path downloadFolder();

class DownloadNames {
 public:
  // Picks and holds the path for a new file; release() it when the write has ended.
  std::filesystem::path reserve(const std::filesystem::path& folder, std::string_view suggested);
  void release(const std::filesystem::path& path);

  // Writes a new file (never replacing one) and returns the file name written.
  // write receives a file descriptor open for writing; throws on failure (nothing is left).
  std::string saveNew(const std::filesystem::path& folder, std::string_view suggested,
                      const std::function<void(int fd)>& write);

  // The files this run has written (saveNew, and finished page downloads).
  void recordSaved(const std::filesystem::path& path);
  bool wasSaved(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> held_;   // full paths
  std::set<std::string> saved_;  // full paths
};

// Writes all bytes to fd; throws std::runtime_error on failure.
void writeAllBytes(int fd, std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::host
