/*
 * Unpacks a gzip-compressed tar into an existing folder, treating every entry as possibly hostile.
 * Each header is read, its path rewritten to lie below the destination, its type, mode and link
 * target checked, and only then handed to libarchive's disk writer with its data. These checks
 * work on path text alone, so a last pass over the finished tree follows the links on disk. Any
 * failure throws and leaves what was already written.
 */
#include "host/updater/extract_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "host/updater/unique_fd.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

[[noreturn]] void unsafe(const std::string& entry, const char* why) {
  throw UnsafeArchiveEntry("The update archive was refused: the entry `" + entry + "` " + why);
}

// libarchive may have no message for a failure and then returns null, which must not reach
// std::string.
std::string errorOf(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text ? text : fallback;
}

// Splits an entry path into its components; refuses absolute paths and "..".
std::vector<std::string> components(const std::string& path, const std::string& entry) {
  if (path.empty()) unsafe(entry, "has an empty path");
  if (path.front() == '/' || path.front() == '\\') unsafe(entry, "has an absolute path");
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing slash ends in one empty part, which is dropped like
  // "." is: "App//./Contents/" gives App and Contents.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") unsafe(entry, "leads out of its folder with \"..\"");
    if (!part.empty() && part != ".") out.push_back(std::move(part));
    start = slash + 1;
  }
  return out;
}

// The entry's place below dest with the bundle folder's own name dropped; empty for the
// bundle folder itself.
fs::path destinationOf(const std::string& path, const fs::path& dest, const std::string& entry) {
  // "App/Contents/Info.plist" becomes dest/Contents/Info.plist. The parts are checked before the
  // first is dropped, so ".." is refused there too.
  const auto parts = components(path, entry);
  if (parts.size() <= 1) return {};
  fs::path out = dest;
  for (std::size_t i = 1; i < parts.size(); ++i) out /= parts[i];
  return out;
}

// Compares whole components of the text and follows no links. With root /u/d, the path /u/d/../x
// normalises to /u/x, whose relative form ../x is outside; /u/dx is outside as well, although it
// shares the leading characters. root must already be normalised.
bool isWithin(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_normal().lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

void copyData(archive* in, archive* out) {
  const void* buffer;
  size_t size;
  la_int64_t offset;
  while (true) {
    const int rc = archive_read_data_block(in, &buffer, &size, &offset);
    if (rc == ARCHIVE_EOF) return;
    // libarchive's failure codes lie below ARCHIVE_WARN, so warnings pass and only real failures
    // throw. The offset goes along with each block because a sparse file's blocks need not adjoin.
    if (rc < ARCHIVE_WARN) throw std::runtime_error(errorOf(in, "the update archive is damaged"));
    if (archive_write_data_block(out, buffer, size, offset) < ARCHIVE_WARN)
      throw std::runtime_error(errorOf(out, "an update file could not be written"));
  }
}

// Every symbolic link must end inside dest, also through other links.
void checkLinksResolveInside(const fs::path& dest) {
  const fs::path root = fs::canonical(dest);
  // Runs after extraction, since a link may name an entry that comes later. It catches what the
  // text check cannot see: with p/q/a linking to ../.. (dest itself), a link to p/q/a/../x reads
  // as p/q/x but leads to an x beside dest. The iterator does not descend through links to
  // folders.
  for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_symlink()) continue;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(it->path(), ec);
    const std::string name = it->path().lexically_relative(dest).string();
    if (ec) unsafe(name, "is a symbolic link that cannot be resolved");
    if (resolved != root && !isWithin(resolved, root))
      unsafe(name, "is a symbolic link pointing outside the bundle");
  }
}

}  // namespace

void extractUpdateArchive(const fs::path& archivePath, const fs::path& destFolder) {
  // Without symbolic links in its own path, so that the writer's link checks only see ours.
  const fs::path dest = fs::canonical(destFolder);

  const UniqueFd fd(::open(archivePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd)
    throw std::runtime_error("the update archive cannot be read: " +
                             std::generic_category().message(errno));
  // archive_read_open_fd does not take over the descriptor. fd is declared first and so is closed
  // only after the reader is freed.
  ReadArchive in(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_fd(in.get(), fd.get(), 1 << 16) != ARCHIVE_OK)
    throw std::runtime_error(errorOf(in.get(), "the update archive cannot be read"));

  WriteArchive out(archive_write_disk_new(), archive_write_free);
  // The option against absolute paths is left out because the rewritten paths are absolute.
  // Without the permission option the umask still applies to modes.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);

  archive_entry* entry;
  while (true) {
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN)
      throw std::runtime_error(errorOf(in.get(), "the update archive is damaged"));

    const char* rawPath = archive_entry_pathname(entry);
    // A missing path becomes an empty one, which components() refuses.
    const std::string name = rawPath ? rawPath : "";
    const fs::path target = destinationOf(name, dest, name);
    if (target.empty()) continue;  // the bundle folder itself: dest stands for it
    archive_entry_set_pathname(entry, target.c_str());

    // Only what a bundle is made of: no hard links, FIFOs, devices or sockets.
    if (archive_entry_hardlink(entry)) unsafe(name, "is a hard link");
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      unsafe(name, "is not a regular file, folder or symbolic link");
    // No set-id bits from an archive.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (const char* symlink = archive_entry_symlink(entry)) {
      const fs::path linkTarget(symlink);
      if (linkTarget.is_absolute()) unsafe(name, "is a symbolic link to an absolute path");
      // A link target counts from the link's own folder: for dest/Contents/l, "../x" gives dest/x
      // and passes, while "../../x" leaves dest and is refused.
      const fs::path resolved = (target.parent_path() / linkTarget).lexically_normal();
      if (resolved != dest && !isWithin(resolved, dest))
        unsafe(name, "is a symbolic link pointing outside the bundle");
    }

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      throw std::runtime_error(errorOf(out.get(), "an update file could not be created"));
    if (archive_entry_size(entry) > 0) copyData(in.get(), out.get());
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      throw std::runtime_error(errorOf(out.get(), "an update file could not be written"));
  }
  // Closing applies folder times and modes that the writer put off, and freeing it alone would
  // lose any error from that.
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    throw std::runtime_error(errorOf(out.get(), "the update could not be written"));
  checkLinksResolveInside(dest);
}

}  // namespace tarnwick::updater
