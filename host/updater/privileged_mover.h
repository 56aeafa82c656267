#pragma once
// Replacing the bundle with administrator rights, when the user's own rights do not allow it.
// The platform asks the user (pkexec's authentication agent on Linux, the system's
// administrator prompt on macOS).
#include <filesystem>
#include <memory>
#include <string>

namespace tarnwick::updater {

class PrivilegedMover {
 public:
  virtual ~PrivilegedMover() = default;

  // With administrator rights, puts the folder source at target, replacing the folder there.
  // The old target is moved aside first and put back if the new one cannot be moved in.
  // Returns false when the user declines or the command fails.
  virtual bool replaceWithAdminRights(const std::filesystem::path& source,
                                      const std::filesystem::path& target) = 0;

  // True when it must be called on the main (event-loop) thread.
  virtual bool needsMainThread() const { return false; }
};

// pkexec on Linux, an administrator-privileged shell script through osascript on macOS.
std::unique_ptr<PrivilegedMover> makePlatformPrivilegedMover();

// The shell command both platforms run with rights: sh -c <script> sh <target> <source> <aside>.
// The paths are positional parameters, never part of the script text.
const char* replaceFolderScript();

// A free name beside target to keep the old folder under while the new one is moved in.
std::filesystem::path asidePathFor(const std::filesystem::path& target);

// Single-quotes text for a POSIX shell.
std::string shellQuote(const std::string& text);

}  // namespace tarnwick::updater
