/*
 * Turns an -o value into a target and puts a command's outputs there, whether their bytes are in
 * memory or in a spool file. outputTarget classifies the value and settles symlinks; writeOutputs
 * then checks the number of outputs and picks a free name in a folder, a hidden temporary renamed
 * over a named file, or standard output. The first two share placeOutput, which creates a file
 * that must not exist yet. A path holding an unfinished file is marked through
 * interruptionRemovesPartial, and partialIsComplete takes the mark back on success and failure
 * alike.
 */
#include "cli/output_target.h"

#include "worker/file_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

#include "cli/cli_session.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "core/output/unique_name.h"
#include "worker/spooled_file.h"

namespace tarnwick::cli {
namespace {

// The mode a newly created file gets: 0666 less the umask. Linux reports the umask without
// changing it; elsewhere it is set and put back at once.
mode_t newFileMode() {
  mode_t mask = 022;
  bool known = false;
  std::ifstream status("/proc/self/status");
  for (std::string line; !known && std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      char* end = nullptr;
      // The digits are octal and strtoul skips the blank before them: "Umask: 0022" gives 022, and
      // 0666 & ~022 is 0644. A line without digits leaves known false, so the fallback below runs.
      const unsigned long value = std::strtoul(line.c_str() + 6, &end, 8);
      if (end != line.c_str() + 6) {
        mask = mode_t(value);
        known = true;
      }
    }
  }
  if (!known) {
    // umask can only be read by setting it. With 077 in between, a file another thread creates at
    // that moment comes out too private rather than too open.
    mask = ::umask(077);
    ::umask(mask);
  }
  return 0666 & ~mask;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& where) {
  std::size_t done = 0;
  // write may take only part of the bytes, so each pass goes on from done: if 6 of 10 bytes were
  // taken, the next call gets the last 4. An empty span writes nothing.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // EPIPE here means that the reader of standard output has gone; its own exception type lets
    // callers tell this from a failed write. It is seen only when SIGPIPE does not end the process
    // first.
    if (n < 0 && errno == EPIPE && fd == STDOUT_FILENO) throw ClosedPipe();
    if (n <= 0)
      throw std::runtime_error("cannot write " + where + ": " + worker::fileErrorText(errno));
    done += static_cast<std::size_t>(n);
  }
}

// Puts the output at path, which must not exist.
void placeOutput(const std::filesystem::path& path, worker::OutputFile file,
                 const std::filesystem::path& spoolFolder,
                 std::optional<mode_t> mode = std::nullopt) {
  if (!file.spoolPath.empty()) {
    // The spool file was private to the worker; the result gets the mode of any new file.
    // Across file systems it is copied, so an interruption may find half of it.
    worker::SpooledFile spooled(spoolFolder, file.spoolPath.string());
    interruptionRemovesPartial(path);
    try {
      spooled.moveTo(path, mode.value_or(newFileMode()));
    } catch (...) {
      partialIsComplete(path);
      throw;
    }
    partialIsComplete(path);
    return;
  }
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(newFileMode()));
  if (fd < 0)
    throw std::runtime_error("cannot write " + path.string() + ": " + worker::fileErrorText(errno));
  // Marked only now that O_EXCL has shown the file to be newly made; a file already there makes
  // open fail and is not put up for removal.
  interruptionRemovesPartial(path);
  try {
    writeAll(fd, file.bytes, path.string());
    // open cuts its mode by the umask, so a kept 0666 would become 0644 under 022; fchmod sets the
    // exact bits.
    if (mode) ::fchmod(fd, *mode);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    partialIsComplete(path);
    throw;
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    partialIsComplete(path);
    throw std::runtime_error("cannot write " + path.string() + ": " + worker::fileErrorText(errno));
  }
  partialIsComplete(path);
}

// Writes beside the target and renames over it: a reader never sees half a file, and a
// failed write leaves the old one.
void writeFileAs(const OutputTarget& output, worker::OutputFile file,
                 const std::filesystem::path& spoolFolder) {
  const std::filesystem::path& target = output.writtenPath();
  std::error_code ec;
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec)
      throw std::runtime_error("cannot create " + folder.string() + ": " +
                               worker::fileErrorText(ec.value()));
  }
  const std::filesystem::path temporary =
      folder / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()));
  // A leftover under this name, from an earlier process with the same id, would make the exclusive
  // open fail. ec is not looked at, as there is usually nothing to remove.
  std::filesystem::remove(temporary, ec);
  try {
    placeOutput(temporary, std::move(file), spoolFolder, output.keptMode);
  } catch (const std::runtime_error& e) {
    // The hidden name beside the target means nothing to whoever reads the failure.
    std::string text = e.what();
    const std::string hidden = temporary.string();
    for (std::size_t at; (at = text.find(hidden)) != std::string::npos;)
      text.replace(at, hidden.size(), target.string());
    throw std::runtime_error(text);
  }
  // placeOutput took its mark back once the file was complete, but until the rename it is still a
  // stray hidden file, so it is marked again.
  interruptionRemovesPartial(temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    // Saved first because unlink may change errno.
    const int err = errno;
    ::unlink(temporary.c_str());
    partialIsComplete(temporary);
    throw std::runtime_error("cannot write " + target.string() + ": " + worker::fileErrorText(err));
  }
  partialIsComplete(temporary);
}

void writeToStandardOutput(worker::OutputFile file, const std::filesystem::path& spoolFolder) {
  if (file.spoolPath.empty()) {
    writeAll(STDOUT_FILENO, file.bytes, "to standard output");
    return;
  }
  worker::SpooledFile spooled(spoolFolder, file.spoolPath.string());
  // Copied in pieces of at most 1 MiB, so the buffer does not grow with the spool file.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(spooled.fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read the result: " + worker::fileErrorText(errno));
    if (n == 0) break;
    writeAll(STDOUT_FILENO, std::span(buffer.data(), static_cast<std::size_t>(n)),
             "to standard output");
  }
}

// A file name for -o replaces only a plain file: a device, FIFO or socket there is refused
// (as root, -o /dev/full would otherwise replace the device). A symlink is written through:
// its target is replaced and keeps its permissions.
void checkReplaceable(OutputTarget& target) {
  struct stat st {};
  if (::lstat(target.path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target.path, ec);
    if (ec) throw UsageError("-o " + target.path.string() + " is a link that cannot be followed");
    target.resolved = resolved;
    if (::stat(resolved.c_str(), &st) != 0) return;  // a dangling link: its target is made
    // stat has refilled st from the link's target, so the plain-file check below judges that
    // target; only a regular file hands on its permission bits.
    if (S_ISREG(st.st_mode)) target.keptMode = st.st_mode & 07777;
  }
  if (!S_ISREG(st.st_mode)) {
    throw UsageError("-o " + target.path.string() +
                     " is not a plain file; name a file or a folder");
  }
}

}  // namespace

OutputTarget outputTarget(const std::string& value) {
  OutputTarget target;
  if (value.empty()) return target;
  target.path = value;
  std::error_code ec;
  if (value == "-") {
    target.kind = OutputTarget::Kind::StandardOutput;
  } else if (value.back() == '/' || std::filesystem::is_directory(target.path, ec)) {
    // A trailing slash is enough: the folder need not exist yet, as writeOutput creates it.
    target.kind = OutputTarget::Kind::Folder;
  } else {
    target.kind = OutputTarget::Kind::File;
    checkReplaceable(target);
  }
  return target;
}

void requireOutputCount(const OutputTarget& target, std::size_t count) {
  // Zero is refused as well for a file or standard output, which is what lets writeOutputs call
  // front() on the list.
  if (count == 1) return;
  if (target.kind == OutputTarget::Kind::File) {
    throw UsageError("this command writes " + std::to_string(count) + " files: -o " +
                     target.path.string() + " must be a folder (end it with /)");
  }
  if (target.kind == OutputTarget::Kind::StandardOutput) {
    throw UsageError("this command writes " + std::to_string(count) +
                     " files: -o - takes a single one");
  }
}

std::filesystem::path writeOutput(const std::filesystem::path& folder, worker::OutputFile file,
                                  const std::filesystem::path& spoolFolder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    throw std::runtime_error("cannot create " + folder.string() + ": " +
                             worker::fileErrorText(ec.value()));
  const std::filesystem::path path = output::uniquePath(folder, output::bareFileName(file.name));
  placeOutput(path, std::move(file), spoolFolder);
  reportWritten(path);
  return path;
}

void writeOutputs(const OutputTarget& target, std::vector<worker::OutputFile> outputs,
                  const std::filesystem::path& spoolFolder) {
  requireOutputCount(target, outputs.size());
  switch (target.kind) {
    case OutputTarget::Kind::None:
      throw UsageError("-o is required");
    case OutputTarget::Kind::Folder:
      for (auto& out : outputs) writeOutput(target.path, std::move(out), spoolFolder);
      return;
    case OutputTarget::Kind::File:
      writeFileAs(target, std::move(outputs.front()), spoolFolder);
      // The path as the user gave it, even when a link led the bytes elsewhere.
      reportWritten(target.path);
      return;
    case OutputTarget::Kind::StandardOutput:
      writeToStandardOutput(std::move(outputs.front()), spoolFolder);
      return;
  }
}

}  // namespace tarnwick::cli
