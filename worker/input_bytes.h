#pragma once
// The bytes of one input file: held in memory (they came in the frame), or the caller's open
// file mapped read-only (it came as a descriptor), so a large input is never copied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarnwick::worker {

class InputBytes {
 public:
  InputBytes() = default;
  InputBytes(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {}  // NOLINT: implicit
  // Maps `size` bytes of the open file fd; copies share the mapping. Throws
  // std::system_error when it cannot.
  static InputBytes mapped(int fd, std::size_t size);

  const std::uint8_t* data() const { return mapping_ ? mapping_->data : owned_.data(); }
  std::size_t size() const { return mapping_ ? mapping_->size : owned_.size(); }
  bool empty() const { return size() == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  operator std::span<const std::uint8_t>() const { return {data(), size()}; }  // NOLINT

  // The bytes as a vector of their own (a copy when mapped); leaves this empty.
  std::vector<std::uint8_t> release();

 private:
  struct Mapping {
    Mapping(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();
    const std::uint8_t* data;
    std::size_t size;
  };

  std::vector<std::uint8_t> owned_;
  std::shared_ptr<const Mapping> mapping_;
};

}  // namespace tarnwick::worker
