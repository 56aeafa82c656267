#pragma once
// "-" as an input: the bytes of standard input, named "stdin" plus the extension their
// first bytes show, so outputs are named as for a file of that type.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "worker/command_table.h"

namespace tarnwick::cli {

// ".pdf", ".png", ".jpg", ...; "" when the bytes show no format the tools know.
std::string_view extensionFromBytes(std::span<const std::uint8_t> bytes);

// Reads standard input to its end. Throws std::runtime_error when it cannot be read.
worker::InputFile readStandardInput();

// Everything fd holds (from its start where it has one), at most the 2 GiB a file may have;
// `what` names it in the errors ("standard input", a path).
std::vector<std::uint8_t> readAll(int fd, const std::string& what);

}  // namespace tarnwick::cli
