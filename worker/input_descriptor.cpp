#include "worker/input_descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "worker/frame.h"

namespace tarnwick::worker {

InputBytes readInputDescriptor(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("cannot read " + name + ": not a plain file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxPartsBytes) {
    throw std::runtime_error("cannot read " + name + ": it is larger than 2 GiB");
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  try {
    return InputBytes::mapped(fd, size);
  } catch (const std::system_error&) {
    // Some file systems cannot map files: read it instead.
  }
  std::vector<std::uint8_t> bytes(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
    if (n == 0) break;
    done += std::size_t(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace tarnwick::worker
