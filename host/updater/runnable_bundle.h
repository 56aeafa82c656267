#pragma once
// Whether an unpacked update can be started at all: the relaunch runs the executable its
// Info.plist names, and that program starts the worker beside it. A signed archive without
// them would replace a working program with one that cannot start.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnwick::updater {

inline constexpr const char* kWorkerExecutable = "tarnwick-worker";

// The CFBundleExecutable value of an Info.plist text (a plain file name), or nothing. The
// same reading as the relaunch's.
std::optional<std::string> plistExecutableName(std::string_view plist);

// What makes an ELF file runnable here: class, byte order and machine.
struct ElfIdentity {
  unsigned char elfClass = 0;
  unsigned char byteOrder = 0;
  unsigned machine = 0;
  bool operator==(const ElfIdentity&) const = default;
};

// The identity of the executable this process runs (/proc/self/exe).
const ElfIdentity& runningElfIdentity();

// The refusal; what() is the sentence the page shows.
class UnrunnableBundle : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Requires candidate (an unpacked bundle folder) to hold, as regular executable files of the
// running program's ELF identity, the executable installed's Info.plist names (named by
// candidate's Info.plist too) and the worker beside it. Throws UnrunnableBundle.
void requireRunnableBundle(const std::filesystem::path& candidate,
                           const std::filesystem::path& installed);

}  // namespace tarnwick::updater
