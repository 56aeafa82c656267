#pragma once
// The result of an engine operation and the error every engine operation raises.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwick::image {

// Encoded bytes and their media type.
struct EncodedBlob {
  std::vector<std::uint8_t> bytes;
  std::string mediaType;
};

// A failure a user can act on; what() names the cause ("The image file is empty", ...).
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using ImageBytes = std::span<const std::uint8_t>;

}  // namespace tarnwick::image
