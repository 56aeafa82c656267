#pragma once
// Choosing where a saved file goes: the suggested name reduced to a bare file name, then
// made free in the target folder with " (1)", " (2)", ... before the first dot.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::output {

// Reduces a suggested name to a bare file name: folder parts dropped (either slash),
// control characters and Unicode format characters (U+202E, U+200B, U+FEFF, ...) removed,
// "." and ".." refused, shortened to kMaxFileNameBytes. Returns "download" when nothing is
// left. Other non-ASCII characters are kept as they are.
std::string bareFileName(std::string_view suggested);

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Shortens name to at most maxBytes bytes, keeping its extension (from the last ".", when
// that is short) and never cutting a UTF-8 sequence.
std::string fitFileName(std::string_view name, std::size_t maxBytes = kMaxFileNameBytes);

// The n-th candidate for a name: n == 0 gives the name itself; otherwise " (n)" is inserted
// before the first "." (appended when there is none): photo.tar.gz -> photo (1).tar.gz.
std::string numberedName(std::string_view name, unsigned n);

// The first candidate in folder (each fitted to kMaxFileNameBytes with its counter) that neither
// exists on disk nor is reported taken by isHeld (names held by writes still in progress).
std::filesystem::path uniquePath(const std::filesystem::path& folder, std::string_view name,
                                 const std::function<bool(const std::string&)>& isHeld = {});

}  // namespace tarnwick::output
