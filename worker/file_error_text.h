#pragma once
// What a failed file operation means, in words a user reads: "the disk is full", not the C
// library's "No space left on device".
#include <string>

namespace tarnwick::worker {

std::string fileErrorText(int error);

}  // namespace tarnwick::worker
