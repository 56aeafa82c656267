#include "worker/private_root.h"

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "worker/file_descriptor.h"

namespace tarnwick::worker {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("private root: " + what + ": " + std::strerror(errno));
}

void writeProcFile(const char* path, const std::string& text) {
  FileDescriptor fd(::open(path, O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::write(fd.get(), text.data(), text.size()) != ssize_t(text.size())) {
    fail(path);
  }
}

void makeFolders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error("private root: " + path.string() + ": " + ec.message());
}

// A bind mount keeps its source's flags; made read-only, it must keep the ones the kernel
// locked for this namespace (nosuid, nodev, noexec, the atime rule) or the remount fails.
unsigned long lockedFlags(const fs::path& source) {
  struct statvfs info {};
  if (::statvfs(source.c_str(), &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

// Recreates path inside root: a symlink as the same link, a folder or file bound onto an
// empty one of its kind (read-only unless it is a device such as /dev/null).
void place(const fs::path& root, const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  const fs::path target = root / path.relative_path();
  makeFolders(target.parent_path());
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path link = fs::read_symlink(path, ec);
    if (!ec && !fs::exists(fs::symlink_status(target))) fs::create_symlink(link, target, ec);
    // The link's target must be there too, when it is outside what is already placed.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec && resolved != path) place(root, resolved);
    return;
  }
  if (fs::exists(fs::symlink_status(target))) return;
  if (S_ISDIR(st.st_mode)) {
    makeFolders(target);
  } else {
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0) fail(target.string());
  }
  if (::mount(path.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    fail("bind " + path.string());
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return;
  if (::mount(nullptr, target.c_str(), nullptr,
              MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | lockedFlags(path),
              nullptr) != 0) {
    fail("read-only " + path.string());
  }
}

// Root of the new namespace is the unprivileged identity outside, and 1 is root outside, so
// that the tree can still be built from root's files until the identity is taken. Maps of
// more than one's own id are written only by a process outside the namespace with
// CAP_SETUID: a helper forked before the unshare writes them.
bool unshareMappedFromOutside() {
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) fail("pipe");
  const pid_t worker = ::getpid();
  const pid_t helper = ::fork();
  if (helper < 0) fail("fork");
  if (helper == 0) {
    ::close(go[1]);
    char ready = 0;
    if (::read(go[0], &ready, 1) != 1) ::_exit(2);
    const std::string self = std::to_string(kUnprivilegedId);
    const std::string map = "0 " + self + " 1\n1 0 1";
    for (const char* which : {"uid_map", "gid_map"}) {
      const std::string path = "/proc/" + std::to_string(worker) + "/" + which;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::write(fd, map.data(), map.size()) != ssize_t(map.size())) ::_exit(1);
      ::close(fd);
    }
    ::_exit(0);
  }
  ::close(go[0]);
  const bool unshared = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
  if (unshared) (void)!::write(go[1], "x", 1);
  ::close(go[1]);
  int status = 0;
  while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
  }
  if (!unshared) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    errno = EPERM;
    fail("map the unprivileged identity");
  }
  return true;
}

}  // namespace

bool enterPrivateRoot(const std::vector<std::string>& readable,
                      const std::filesystem::path& writableFolder, bool leaveRoot) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const fs::path spool = fs::absolute(writableFolder).lexically_normal();
  // The spool becomes the unprivileged identity's while it is still root's to give.
  if (leaveRoot && ::chown(spool.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    fail("hand the spool over");
  }
  if (leaveRoot) {
    if (!unshareMappedFromOutside()) return false;
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeProcFile("/proc/self/setgroups", "deny");
    writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("/");
  // The spool stays reachable through this descriptor once the new root covers its path
  // (opened in the new namespace: a bind takes its source from the caller's own mounts).
  FileDescriptor spoolFolder(::open(spool.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (spoolFolder.get() < 0) fail(spool.string());
  // The new root is an empty memory folder mounted over the spool's own path: that path exists
  // on every system the worker runs on.
  const fs::path root = spool;
  if (::mount("tarnwick-worker", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=4m,mode=0755") != 0) {
    fail("tmpfs");
  }
  for (const std::string& path : readable) place(root, path);
  std::error_code ec;
  fs::create_symlink(std::to_string(::getpid()), root / "proc/self", ec);
  const fs::path spoolInside = root / spool.relative_path();
  makeFolders(spoolInside);
  const std::string spoolSource = "/proc/self/fd/" + std::to_string(spoolFolder.get());
  if (::mount(spoolSource.c_str(), spoolInside.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    fail("bind the spool");
  }
  if (::chdir(root.c_str()) != 0) fail("chdir");
  if (::syscall(SYS_pivot_root, ".", ".") != 0) fail("pivot_root");
  if (::umount2(".", MNT_DETACH) != 0) fail("detach the old root");
  if (::chdir("/") != 0) fail("chdir /");
  if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0) {
    fail("read-only /");
  }
  if (leaveRoot) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
      fail("take the unprivileged identity");
    }
    // A changed identity makes the process undumpable, and its /proc entry root's.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  }
  return true;
}

}  // namespace tarnwick::worker
