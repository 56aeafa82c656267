#pragma once
// Replacing the installed bundle with the one in a verified update archive.
#include <filesystem>
#include <functional>

namespace tarnwick::updater {

inline constexpr const char* kMoveIntoPlaceFailed = "Failed to move the new app into place";

// Moves a folder: a rename, or copy then delete across file systems. Throws
// std::filesystem::error (permission_denied when the source's folder is not writable).
void moveFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps two paths on one file system in one step (renameat2 RENAME_EXCHANGE): at every
// moment a complete bundle lies at each. Throws std::filesystem::filesystem_error.
void exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes ".<bundle name>.*" folders beside bundle that an interrupted earlier update left
// (the old bundle after its exchange, a half-unpacked archive). Never follows links.
void removeLeftoverUpdateFolders(const std::filesystem::path& bundle);

struct InstallHooks {
  // Asked when the bundle's folder may not be written: installs the verified archive with
  // administrator rights; false when declined or failed.
  std::function<bool()> installWithAdminRights;
  // Right after the exchange, before the old bundle is removed (tests stop there).
  std::function<void()> afterExchange;
};

// Unpacks the archive file (already verified) beside bundle and exchanges the two: bundle
// keeps its path and name, and is at no moment missing. Every entry is unpacked and checked,
// and the result must be a runnable bundle, before the installed one is touched: an unsafe,
// broken or unrunnable archive leaves it as it was. Throws std::runtime_error with the file
// system's message, UnsafeArchiveEntry, UnrunnableBundle, or kMoveIntoPlaceFailed when the
// privileged installation was declined or failed.
void installUpdate(const std::filesystem::path& archive, const std::filesystem::path& bundle,
                   const InstallHooks& hooks);

}  // namespace tarnwick::updater
