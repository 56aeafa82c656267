#pragma once
// Installing an update with administrator rights, when the user's own rights do not allow
// replacing the bundle. The privileged side trusts nothing the user could have changed after
// verification: it is the installed program itself (in a folder the user cannot write), run
// with "--install-update-as-admin", and it copies the archive into a folder of its own beside
// the bundle, verifies the copy again, unpacks it there, checks that it can run, makes every
// file root-owned without group or other write, and exchanges it with the bundle.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::updater {

inline constexpr const char* kAdminInstallFlag = "--install-update-as-admin";

struct AdminInstallRequest {
  std::filesystem::path executable;      // the installed program, run with rights
  std::filesystem::path archive;         // the downloaded archive, verified again there
  std::filesystem::path signature;       // the .minisig text
  std::string version;                   // the offered version, which the signature must name
  std::vector<std::string> environment;  // "NAME=value" for the privileged run; empty: ours
};

class PrivilegedMover {
 public:
  virtual ~PrivilegedMover() = default;

  // Runs the privileged installation; false when the user declines or it fails.
  virtual bool installWithAdminRights(const AdminInstallRequest& request) = 0;

  // True when it must be called on the main (event-loop) thread.
  virtual bool needsMainThread() const { return false; }
};

// pkexec (by its absolute path) on Linux, osascript on macOS.
std::unique_ptr<PrivilegedMover> makePlatformPrivilegedMover();

// The arguments after the program path for the privileged run.
std::vector<std::string> adminInstallArguments(const AdminInstallRequest& request);

// The privileged side: args are the program's arguments after kAdminInstallFlag (archive,
// signature file, version). Verifies against publicKey (base64 of the key file text) and
// currentVersion, installs into the bundle of executable. Returns the exit status; failures
// are written to the standard error stream.
int runAdminInstall(const std::vector<std::string>& args, const std::string& publicKey,
                    const std::string& currentVersion, const std::filesystem::path& executable);

// The same installation without the argument handling, for tests: throws std::runtime_error.
void installVerifiedAsAdmin(const std::filesystem::path& archive, const std::string& signatureText,
                            const std::string& offeredVersion, const std::string& publicKey,
                            const std::string& currentVersion, const std::filesystem::path& bundle);

// Single-quotes text for a POSIX shell.
std::string shellQuote(const std::string& text);

}  // namespace tarnwick::updater
