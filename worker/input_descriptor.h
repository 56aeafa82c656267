#pragma once
// An input the caller sent as an open file rather than as bytes in the frame.
#include <cstdint>
#include <string>
#include <vector>

#include "worker/input_bytes.h"

namespace tarnwick::worker {

// The whole content of a plain file opened by the caller, mapped (the caller's offset is
// shared with it and left alone). Throws std::runtime_error naming `name` for anything but a
// plain file within the frame limit, or when it cannot be mapped.
InputBytes readInputDescriptor(int fd, const std::string& name);

// Everything fd holds (from its start where it has one), at most the 2 GiB a frame may
// carry; `what` names it in the errors ("standard input", a path).
std::vector<std::uint8_t> readAll(int fd, const std::string& what);

}  // namespace tarnwick::worker
