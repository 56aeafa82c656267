#pragma once
// Unpacking an update archive (gzip-compressed tar of one bundle folder).
#include <filesystem>
#include <stdexcept>

namespace tarnwick::updater {

// An archive entry that could write outside the extraction folder.
class UnsafeArchiveEntry : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unpacks the archive file (read as it is, never through a link) into the existing empty folder
// dest, dropping the first component of every entry path (the bundle folder's own name) and
// creating parent folders as needed. Refuses, with UnsafeArchiveEntry, entries whose path is
// absolute or contains "..", every entry other than a regular file, folder or symbolic link (hard
// links, FIFOs, devices, sockets), writes through a symbolic link, and symbolic links that resolve
// outside dest. Other failures throw std::runtime_error with the reader's or file system's message.
// On any failure dest may hold a partial tree; the caller removes it.
void extractUpdateArchive(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace tarnwick::updater
