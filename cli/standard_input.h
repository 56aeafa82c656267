#pragma once
// "-" as an input: the bytes of standard input, named "stdin" plus the extension their
// first bytes show (image::extensionFromBytes, the core's own test), so outputs are named as
// for a file of that type.
#include <cstdint>
#include <span>
#include <string_view>

#include "worker/command_table.h"

namespace tarnwick::cli {

// Reads standard input to its end. Throws std::runtime_error when it cannot be read.
worker::InputFile readStandardInput();

}  // namespace tarnwick::cli
