/*
 * Closes the owned descriptor on destruction and before move assignment takes over another;
 * negative numbers are left alone.
 */
#include "worker/file_descriptor.h"

#include <unistd.h>

namespace tarnwick::worker {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

}  // namespace tarnwick::worker
