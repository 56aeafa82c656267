#pragma once
// Taking over a file the worker spooled. The worker is not trusted: the name it sends is
// opened once, beneath the spool folder, without following links, and checked on the open
// descriptor (a plain file of this user with one name), so nothing can be swapped in between
// the check and the use.
#include <cstdint>
#include <filesystem>
#include <string>

#include "worker/file_descriptor.h"

namespace tarnwick::worker {

// A spooled output, opened and checked: a plain file of this user, with one link, directly
// in the spool folder. moveTo gives it its final name.
class SpooledFile {
 public:
  // Throws std::runtime_error for anything else (a link, a folder, a device, another owner,
  // a second name, a path elsewhere).
  SpooledFile(const std::filesystem::path& spoolFolder, const std::string& path);

  int fd() const { return file_.get(); }
  std::uint64_t size() const { return size_; }

  // Names the checked file target (which must not exist; mode is set): a hard link of that
  // very file where the file system allows, else a copy. Then drops its spool name.
  void moveTo(const std::filesystem::path& target, unsigned mode);

 private:
  FileDescriptor folder_;
  FileDescriptor file_;
  std::string name_;
  std::uint64_t size_ = 0;
};

}  // namespace tarnwick::worker
