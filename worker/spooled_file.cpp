#include "worker/spooled_file.h"

#include "worker/file_error_text.h"

#include "worker/unprivileged_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarnwick::worker {
namespace {

// The file is still named in the spool folder, so its /proc entry can be linked: that names
// exactly the inode that was checked.
void linkOrCopy(int fd, const std::filesystem::path& target, unsigned mode) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    // Made by an unprivileged worker for root: the saved file is root's, as a copy would be.
    struct stat st {};
    const bool owned = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid();
    if ((!owned && ::fchown(fd, ::getuid(), ::getgid()) != 0) ||
        ::chmod(target.c_str(), mode) != 0) {
      const int err = errno;
      ::unlink(target.c_str());
      throw std::runtime_error("cannot write " + target.string() + ": " + fileErrorText(err));
    }
    return;
  }
  if (errno == EEXIST) throw std::runtime_error("cannot write " + target.string() + ": it exists");
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.get() < 0) {
    throw std::runtime_error("cannot write " + target.string() + ": " + fileErrorText(errno));
  }
  ::fchmod(out.get(), mode);
  std::vector<char> buf(1 << 20);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    bool failed = n < 0;
    for (ssize_t done = 0; !failed && done < n;) {
      const ssize_t w = ::write(out.get(), buf.data() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      failed = w < 0;
      done += w;
    }
    if (failed) {
      const int err = errno;
      ::unlink(target.c_str());
      throw std::runtime_error("cannot write " + target.string() + ": " + fileErrorText(err));
    }
    if (n == 0) break;
    offset += n;
  }
}

}  // namespace

SpooledFile::SpooledFile(const std::filesystem::path& spoolFolder, const std::string& path) {
  const std::runtime_error refused("the processing worker sent a result outside its spool folder");
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  if (!p.is_absolute() || p.lexically_normal().parent_path() != spoolFolder.lexically_normal() ||
      name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw refused;
  }
  folder_ =
      FileDescriptor(::open(spoolFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder_.get() < 0) throw refused;
  // O_NONBLOCK: a FIFO put in its place must not hang the open.
  file_ = FileDescriptor(
      ::openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file_.get() < 0) throw refused;
  struct stat st {};
  if (::fstat(file_.get(), &st) != 0) throw refused;
  // A worker started by root runs as the unprivileged identity: its files are that one's.
  const bool ownUser = st.st_uid == ::getuid() || (::getuid() == 0 && st.st_uid == kUnprivilegedId);
  if (!S_ISREG(st.st_mode) || !ownUser || st.st_nlink != 1) {
    throw refused;
  }
  ::fcntl(file_.get(), F_SETFL, 0);
  name_ = name;
  size_ = static_cast<std::uint64_t>(st.st_size);
}

// The spool name goes only after the target exists, so a throw leaves the spooled file where it
// was.
void SpooledFile::moveTo(const std::filesystem::path& target, unsigned mode) {
  linkOrCopy(file_.get(), target, mode);
  ::unlinkat(folder_.get(), name_.c_str(), 0);
}

}  // namespace tarnwick::worker
