/*
 * Turns a bare file name into the resolved path of a file that may be shown. The name must pass
 * three checks in turn: it is a plain name, this run saved it, and it still resolves to a regular
 * file directly inside the folder. Each failed check throws through refuse.
 */
#include "host/downloads/reveal_target.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/text/text_codec.h"

namespace tarnwick::host {
namespace {

// realpath follows every link and fails when the path does not exist, so nullopt also covers a
// deleted file.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::filesystem::path(buffer);
}

[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw std::runtime_error("Cannot show " + lossyUtf8(name) + ": " + reason);
}

}  // namespace

std::filesystem::path revealTarget(const DownloadNames& names, const std::filesystem::path& folder,
                                   std::string_view name) {
  // The explicit length 2 keeps the NUL in the search set; without it the literal would end there
  // and only the slash would be looked for.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    refuse(name, "it is not a file name");
  }
  const std::filesystem::path path = folder / std::string(name);
  if (!names.wasSaved(path)) refuse(name, "it is not a file this app saved");
  // Resolved, so that a link put in its place cannot point the file manager elsewhere.
  const auto file = resolved(path);
  // The folder is resolved too, because the file's resolved parent would not match a folder that
  // is itself reached through a link.
  const auto home = resolved(folder);
  struct stat st {};
  if (!file || !home || file->parent_path() != *home || ::stat(file->c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    refuse(name, "it is no longer in the Downloads folder");
  }
  return *file;
}

}  // namespace tarnwick::host
