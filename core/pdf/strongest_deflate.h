#pragma once
// The strongest deflate at hand (libdeflate's level 12), in zlib format as /FlateDecode reads.
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::pdf {

// Empty when the data cannot be compressed (out of memory).
std::vector<std::uint8_t> deflateStrongest(std::span<const std::uint8_t> data);

}  // namespace tarnwick::pdf
