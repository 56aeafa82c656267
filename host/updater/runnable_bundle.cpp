/*
 * Decides whether an unpacked update could be started. requireRunnableBundle reads the
 * executable's name from the Info.plist of both bundles, then has requireRunnableFile check that
 * file and the worker in the candidate. Each file's ELF header is reduced to class, byte order and
 * machine and compared with that of the running process. A candidate that fails leaves through
 * refuse as UnrunnableBundle; trouble reading the running program is a plain std::runtime_error.
 */
#include "host/updater/runnable_bundle.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <regex>

#include "host/updater/unique_fd.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefused = "The update was refused: ";
constexpr const char* kLeftAlone = "; the installed program was left as it was";

[[noreturn]] void refuse(const std::string& why) {
  throw UnrunnableBundle(kRefused + why + kLeftAlone);
}

// Plain text files of a bundle are small; anything larger is not an Info.plist.
std::optional<std::string> readSmallFile(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes a symbolic link fail.
  // Type and size come from the open descriptor, so they belong to the very file that is read.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20))
    return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

std::optional<std::string> executableNameOf(const fs::path& bundle) {
  const auto plist = readSmallFile(bundle / "Contents/Info.plist");
  return plist ? plistExecutableName(*plist) : std::nullopt;
}

// Both ELF classes start with the same identification bytes and keep e_type and e_machine
// at the same offsets.
std::optional<ElfIdentity> elfIdentityOf(int fd, bool& executableType) {
  unsigned char header[sizeof(Elf64_Ehdr)] = {};
  ssize_t n = ::pread(fd, header, sizeof header, 0);
  // A 32-bit header has 52 bytes and a 64-bit one 64, so the smaller size is the minimum; bytes a
  // short file lacks stay zero.
  if (n < static_cast<ssize_t>(sizeof(Elf32_Ehdr))) return std::nullopt;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return std::nullopt;
  ElfIdentity id;
  id.elfClass = header[EI_CLASS];
  id.byteOrder = header[EI_DATA];
  if (id.byteOrder != ELFDATA2LSB && id.byteOrder != ELFDATA2MSB) return std::nullopt;
  const bool little = id.byteOrder == ELFDATA2LSB;
  auto half = [&](std::size_t offset) {
    // The file's own byte order decides, not the host's: 3e 00 gives 62 when little-endian, and 00
    // 3e gives 62 when big-endian.
    return little ? unsigned(header[offset]) | unsigned(header[offset + 1]) << 8
                  : unsigned(header[offset]) << 8 | unsigned(header[offset + 1]);
  };
  const unsigned type = half(offsetof(Elf64_Ehdr, e_type));
  id.machine = half(offsetof(Elf64_Ehdr, e_machine));
  // Position-independent executables carry ET_DYN, the type of shared libraries, so both types
  // pass.
  executableType = type == ET_EXEC || type == ET_DYN;
  return id;
}

void requireRunnableFile(const fs::path& bundle, const std::string& relative) {
  const std::string shown = "Contents/MacOS/" + relative;
  const fs::path path = bundle / "Contents/MacOS" / relative;
  struct stat st {};
  // lstat describes a link itself, so a symbolic link is refused below even if its target would
  // run.
  if (::lstat(path.c_str(), &st) != 0) refuse("it holds no " + shown);
  if (!S_ISREG(st.st_mode)) refuse("its " + shown + " is not a regular file");
  if ((st.st_mode & S_IXUSR) == 0) refuse("its " + shown + " is not executable");
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) refuse("its " + shown + " cannot be read");
  bool executableType = false;
  const auto id = elfIdentityOf(fd.get(), executableType);
  if (!id || !executableType) refuse("its " + shown + " is not an ELF executable");
  if (!(*id == runningElfIdentity()))
    refuse("its " + shown + " is built for another kind of computer");
}

}  // namespace

std::optional<std::string> plistExecutableName(std::string_view plist) {
  static const std::regex entry(
      R"(<key>\s*CFBundleExecutable\s*</key>\s*<string>\s*([^<]*?)\s*</string>)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(plist.begin(), plist.end(), match, entry)) return std::nullopt;
  std::string name = match[1].str();
  // The name is appended to Contents/MacOS, so a slash or a dot name, which could lead out of that
  // folder, counts as no name.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return std::nullopt;
  return name;
}

const ElfIdentity& runningElfIdentity() {
  static const ElfIdentity identity = [] {
    const UniqueFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!fd) throw std::runtime_error("cannot read the running program");
    bool executableType = false;
    const auto id = elfIdentityOf(fd.get(), executableType);
    if (!id) throw std::runtime_error("the running program is not an ELF file");
    return *id;
  }();
  return identity;
}

void requireRunnableBundle(const fs::path& candidate, const fs::path& installed) {
  const auto installedName = executableNameOf(installed);
  const auto name = executableNameOf(candidate);
  if (!name) {
    struct stat st {};
    if (::lstat((candidate / "Contents/Info.plist").c_str(), &st) != 0)
      refuse("it holds no Contents/Info.plist");
    refuse("its Contents/Info.plist names no executable");
  }
  // An installed bundle whose own name cannot be read sets no requirement here; the candidate's
  // name then stands by itself.
  if (installedName && *name != *installedName)
    refuse("its Contents/Info.plist names the executable `" + *name + "`, not `" + *installedName +
           "`");
  requireRunnableFile(candidate, *name);
  requireRunnableFile(candidate, kWorkerExecutable);
}

}  // namespace tarnwick::updater
