/*
 * Maps an input file into memory and ties the unmapping to the last InputBytes that shares it.
 */
#include "worker/input_bytes.h"

#include <sys/mman.h>

#include <cerrno>
#include <system_error>

#include "worker/input_fault.h"

namespace tarnwick::worker {

InputBytes InputBytes::mapped(int fd, std::size_t size) {
  InputBytes bytes;
  // mmap refuses a length of 0, so an empty file becomes empty owned bytes.
  if (size == 0) return bytes;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) throw std::system_error(errno, std::generic_category());
  try {
    bytes.mapping_ = std::make_shared<const Mapping>(static_cast<const std::uint8_t*>(p), size);
  } catch (...) {
    ::munmap(p, size);
    throw;
  }
  addInputMapping(p, size);
  return bytes;
}

InputBytes::Mapping::~Mapping() {
  // Forgotten before unmapping: afterwards another thread could get the same address, and its
  // record would be removed instead.
  removeInputMapping(data);
  ::munmap(const_cast<std::uint8_t*>(data), size);
}

std::vector<std::uint8_t> InputBytes::release() {
  std::vector<std::uint8_t> out =
      mapping_ ? std::vector<std::uint8_t>(begin(), end()) : std::move(owned_);
  mapping_.reset();
  owned_.clear();
  return out;
}

}  // namespace tarnwick::worker
