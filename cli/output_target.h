#pragma once
// Where "-o" sends a command's outputs. An existing folder, or a path ending in "/", is a
// folder: every output goes in under the app's name, made free with " (1)", " (2)", ...
// Any other path is the one output's file name (replaced when it exists; a command with
// several outputs refuses it). "-" is standard output, for a single output too.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "worker/command_table.h"

namespace tarnwick::cli {

struct OutputTarget {
  enum class Kind { None, Folder, File, StandardOutput };
  Kind kind = Kind::None;
  std::filesystem::path path;  // as given, and as reported
  // A file named through a symlink: the link's target, which keeps its mode.
  std::filesystem::path resolved;
  std::optional<unsigned> keptMode;
  const std::filesystem::path& writtenPath() const { return resolved.empty() ? path : resolved; }
};

// The target an "-o" value names; Kind::None for "". Throws UsageError for a file name that
// names an existing device, FIFO, socket or anything else that is not a plain file.
OutputTarget outputTarget(const std::string& value);

// Throws UsageError when the target takes one output and the command makes count of them.
void requireOutputCount(const OutputTarget& target, std::size_t count);

// Writes one output into the folder (created if missing) under its suggested name reduced
// by output::bareFileName and made free by output::uniquePath, reports the path and returns
// it. A spooled output must be a plain file directly in spoolFolder (checked on the open
// file); it is moved into place. Every output gets the mode of a newly created file (0666
// less the umask).
std::filesystem::path writeOutput(const std::filesystem::path& folder, worker::OutputFile file,
                                  const std::filesystem::path& spoolFolder);

// Writes every output to the target (see writeOutput for a folder) and reports each path;
// standard output gets the bytes and no path. Throws UsageError for a file or standard
// output and a number of outputs other than one, before anything is written.
void writeOutputs(const OutputTarget& target, std::vector<worker::OutputFile> outputs,
                  const std::filesystem::path& spoolFolder);

}  // namespace tarnwick::cli
