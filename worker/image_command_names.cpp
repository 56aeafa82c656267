#include "worker/command_table.h"

namespace tarnwick::worker {

std::span<const std::string_view> imageCommandNames() { return {}; }

}  // namespace tarnwick::worker
