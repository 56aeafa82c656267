/*
 * Matches a command name against a fixed list by exact, case-sensitive comparison, so a name that
 * differs in one character is not a structure command.
 */
#include "worker/structure_commands.h"

#include <algorithm>
#include <iterator>

namespace tarnwick::worker {

bool isStructureCommand(std::string_view command) {
  static constexpr std::string_view kCommands[] = {
      "plugin:pdf|page_count", "plugin:pdf|check_protection", "plugin:pdf|merge",
      "plugin:pdf|split",      "plugin:pdf|organise",         "plugin:pdf|unlock"};
  return std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands);
}

}  // namespace tarnwick::worker
