#pragma once
// Which file "show in folder" may reveal: one this run saved into the Downloads folder,
// named by its bare name, and still there once links are resolved.
#include <filesystem>
#include <string_view>

#include "host/downloads/download_names.h"

namespace tarnwick::host {

// The resolved path of the saved file name in folder; throws std::runtime_error with the
// sentence the page shows for any other name.
std::filesystem::path revealTarget(const DownloadNames& names, const std::filesystem::path& folder,
                                   std::string_view name);

}  // namespace tarnwick::host
