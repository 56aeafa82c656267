/*
 * Copies a byte span into an anonymous in-memory file and seals it, so that whoever holds the
 * returned descriptor finds its size and contents fixed.
 */
#include "worker/sealed_memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnwick::worker {
namespace {

[[noreturn]] void fail() { throw std::system_error(errno, std::generic_category()); }

}  // namespace

FileDescriptor sealedMemoryFile(std::span<const std::uint8_t> bytes) {
  FileDescriptor file(::memfd_create("tarnwick-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (file.get() < 0) fail();
  if (::ftruncate(file.get(), off_t(bytes.size())) != 0) fail();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Writes may be partial, so each round resumes at done; pwrite leaves the file offset at 0.
    const ssize_t n = ::pwrite(file.get(), bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail();
    done += std::size_t(n);
  }
  // Comes last, because F_SEAL_WRITE would refuse the writes above.
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
      0) {
    fail();
  }
  return file;
}

}  // namespace tarnwick::worker
