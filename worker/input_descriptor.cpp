#include "worker/input_descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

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
  try {
    return InputBytes::mapped(fd, static_cast<std::size_t>(st.st_size));
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot read " + name + ": " + e.code().message());
  }
}

}  // namespace tarnwick::worker
