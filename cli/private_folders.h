#pragma once
// Each run keeps its worker's spool in a private folder under the temporary folder, locked
// while the run lives. A run that was killed leaves its folder behind; the next run removes
// the folders whose lock is free.
#include <filesystem>
#include <string_view>

#include "worker/file_descriptor.h"

namespace tarnwick::cli {

inline constexpr std::string_view kPrivateFolderPrefix = "tarnwick-cli-";

// Locks folder for the life of the returned descriptor.
worker::FileDescriptor holdPrivateFolder(const std::filesystem::path& folder);

// Removes this user's private folders in base whose run has ended: their lock is free, or
// they have none (runs of older versions) and are over a day old.
void removeStalePrivateFolders(const std::filesystem::path& base);

}  // namespace tarnwick::cli
