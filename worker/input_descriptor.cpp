/*
 * Turns a descriptor into the bytes of an input. readInputDescriptor checks that it is a plain
 * file within the size limit, then maps it; if mapping fails it falls back to readAll, which also
 * serves pipes.
 */
#include "worker/input_descriptor.h"

#include "worker/file_error_text.h"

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
    throw std::runtime_error("cannot read " + name + ": " + fileErrorText(errno));
  }
  // Only a plain file has an st_size that can be trusted as the length to map.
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
  return readAll(fd, name);
}

std::vector<std::uint8_t> readAll(int fd, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  // From the start where the file has one: an opened input may be read for several calls.
  bool seekable = true;
  for (;;) {
    // The offset is the number of bytes read so far, so the descriptor's own position never moves.
    // A pipe answers ESPIPE, and from then on plain read() is used.
    ssize_t n = seekable ? ::pread(fd, buffer, sizeof buffer, off_t(bytes.size())) : -1;
    if (n < 0 && (!seekable || errno == ESPIPE)) {
      seekable = false;
      n = ::read(fd, buffer, sizeof buffer);
    }
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot read " + what + ": " + fileErrorText(errno));
    }
    // Checked before appending, so the vector never grows past the limit.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxPartsBytes)
      throw std::runtime_error(what + " is larger than the 2 GiB a file may have");
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace tarnwick::worker
