#pragma once
// Bytes handed to the worker as a file in memory rather than through the socket: one copy
// instead of three (the frame's, the socket's, the worker's), and sealed, so the worker can
// map it knowing it can neither change nor shrink under the mapping.
#include <cstdint>
#include <span>

#include "worker/file_descriptor.h"

namespace tarnwick::worker {

// Inputs from this size up are worth a file of their own.
inline constexpr std::size_t kSealedFileMinimumBytes = 256u << 10;

// A sealed memory file holding bytes. Throws std::system_error when one cannot be made.
FileDescriptor sealedMemoryFile(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::worker
