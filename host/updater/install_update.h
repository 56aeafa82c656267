#pragma once
// Replacing the installed bundle with the one in a verified update archive.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace tarnwick::updater {

inline constexpr const char* kMoveIntoPlaceFailed = "Failed to move the new app into place";

// Moves a folder: a rename, or copy then delete across file systems. Throws
// std::filesystem::error (permission_denied when the source's folder is not writable).
void moveFolder(const std::filesystem::path& from, const std::filesystem::path& to);

struct InstallHooks {
  // Asked when moving the installed bundle aside is refused for lack of permission: puts the
  // folder source at target with administrator rights; false when declined or failed.
  std::function<bool(const std::filesystem::path& source, const std::filesystem::path& target)>
      replaceWithAdminRights;
  // How folders are moved; tests replace it to make a move fail.
  std::function<void(const std::filesystem::path&, const std::filesystem::path&)> moveFolder =
      updater::moveFolder;
};

// Unpacks archive (already verified) and puts its bundle folder's contents at bundle, which
// keeps its path and name. Every entry is unpacked and checked before the installed bundle is
// touched: an unsafe or broken archive leaves it as it was. If the new bundle cannot be moved
// in after the old one was moved aside, the old one is moved back. Throws std::runtime_error
// with the file system's message, UnsafeArchiveEntry, or kMoveIntoPlaceFailed when the
// privileged replacement was declined or failed.
void installUpdate(std::span<const std::uint8_t> archive, const std::filesystem::path& bundle,
                   const InstallHooks& hooks);

}  // namespace tarnwick::updater
