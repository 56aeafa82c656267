#pragma once
// The page's typed calls, one TypeScript module per feature, from the command table.
#include <map>
#include <string>

namespace tarnwick::tables {

// File name (e.g. "imageCommands.ts") → module text.
std::map<std::string, std::string> commandApiModules();

}  // namespace tarnwick::tables
