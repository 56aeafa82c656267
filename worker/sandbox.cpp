#include "worker/sandbox.h"

#include "worker/file_descriptor.h"
#include "worker/memory_budget.h"
#include "worker/private_root.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/securebits.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::worker {
namespace {

// Landlock as the kernel defines it; the installed headers may predate the newer rights.
constexpr std::uint64_t kFsExecute = 1ull << 0;
constexpr std::uint64_t kFsWriteFile = 1ull << 1;
constexpr std::uint64_t kFsReadFile = 1ull << 2;
constexpr std::uint64_t kFsReadDir = 1ull << 3;
constexpr std::uint64_t kFsRemoveDir = 1ull << 4;
constexpr std::uint64_t kFsRemoveFile = 1ull << 5;
constexpr std::uint64_t kFsMakeDir = 1ull << 7;
constexpr std::uint64_t kFsMakeReg = 1ull << 8;
constexpr std::uint64_t kFsAbi1 = (1ull << 13) - 1;  // execute .. make_sym
constexpr std::uint64_t kFsRefer = 1ull << 13;       // ABI 2
constexpr std::uint64_t kFsTruncate = 1ull << 14;    // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ull << 15;    // ABI 5
constexpr std::uint64_t kNetBindTcp = 1ull << 0;     // ABI 4
constexpr std::uint64_t kNetConnectTcp = 1ull << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ull << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ull << 1;
constexpr std::uint64_t kFileRights = kFsExecute | kFsWriteFile | kFsReadFile | kFsTruncate;

// Handed to the kernel by address, so field order and widths are fixed. The size passed along says
// how many fields count: 8, 16 or 24 bytes.
struct RulesetAttr {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
  std::uint64_t scoped;
};

// Packed to 8 + 4 = 12 bytes to match the kernel's layout, which has no padding after the
// descriptor.
struct PathBeneathAttr {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
} __attribute__((packed));

// With the version flag, a null attribute and size 0, the call creates no ruleset and returns the
// highest ABI instead. Any error counts as ABI 0.
int landlockAbi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

// Grants rights beneath path; a missing path is skipped (not every system has /lib32).
void allow(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled) {
  FileDescriptor fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (fd.get() < 0) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
  PathBeneathAttr rule{rights & handled, fd.get()};
  if (rule.allowedAccess == 0) return;
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
    throw std::runtime_error("landlock rule for " + path + ": " + std::strerror(errno));
  }
}

// Folders the libraries read: their files, fonts and configuration, a few kernel facts
// (processor count, memory), and the process's own /proc entry (glibc, sanitizers).
std::vector<std::string> readableFolders() {
  std::vector<std::string> paths = {"/usr",
                                    "/lib",
                                    "/lib64",
                                    "/lib32",
                                    "/libx32",
                                    "/var/cache/fontconfig",
                                    "/sys/devices/system/cpu",
                                    "/sys/devices/system/node",
                                    "/proc/sys/vm/overcommit_memory",
                                    "/proc/meminfo",
                                    "/proc/cpuinfo",
                                    "/proc/stat",
                                    "/dev/urandom",
                                    "/dev/random",
                                    "/dev/zero"};
  // Of /etc only what the loader, the engine, fontconfig, GLib and the C library read: not
  // the system's secrets or anyone's settings.
  for (const char* file : {"/etc/ld.so.cache", "/etc/ld.so.preload", "/etc/fonts", "/etc/localtime",
                           "/etc/locale.alias", "/etc/nsswitch.conf", "/etc/passwd", "/etc/group",
                           "/etc/selinux/config", "/etc/gnutls/config", "/etc/xdg"}) {
    paths.emplace_back(file);
  }
  if (DIR* etc = ::opendir("/etc")) {
    while (const dirent* entry = ::readdir(etc)) {
      if (std::string_view(entry->d_name).starts_with("ImageMagick"))
        paths.push_back(std::string("/etc/") + entry->d_name);
    }
    ::closedir(etc);
  }
  // /proc/self resolves to this process's own folder, not to every process's.
  paths.push_back("/proc/" + std::to_string(::getpid()));
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h == '/') home = h;
  auto xdg = [&](const char* name, const std::string& fallback) -> std::string {
    if (const char* v = std::getenv(name); v && *v == '/') return v;
    return home.empty() ? std::string() : home + fallback;
  };
  for (const std::string& base :
       {xdg("XDG_CACHE_HOME", "/.cache"), xdg("XDG_CONFIG_HOME", "/.config"),
        xdg("XDG_DATA_HOME", "/.local/share")}) {
    if (base.empty()) continue;
    paths.push_back(base + "/fontconfig");
    paths.push_back(base + "/fonts");
  }
  if (!home.empty()) paths.push_back(home + "/.fonts");
  if (const char* file = std::getenv("FONTCONFIG_FILE"); file && *file == '/')
    paths.push_back(file);
  if (const char* dir = std::getenv("FONTCONFIG_PATH"); dir && *dir == '/') paths.push_back(dir);
  return paths;
}

SandboxState limitFileSystem(const std::filesystem::path& writableFolder) {
  SandboxState state;
  state.landlockAbi = landlockAbi();
  const char* forced = std::getenv("TARNWICK_SANDBOX_WITHOUT_LANDLOCK");
  // Started as root, the worker also leaves root: Landlock alone would leave it every file's
  // owner rights, so it takes the private root and the unprivileged identity.
  const bool root = ::geteuid() == 0;
  if (state.landlockAbi < 1 || (forced && *forced == '1') || root) {
    // Never a quiet fallback: the same boundary another way, or no processing at all.
    std::vector<std::string> readable = readableFolders();
    readable.emplace_back("/dev/null");
    if (!enterPrivateRoot(readable, writableFolder, root)) throw ConfinementUnavailable();
    state.privateRoot = true;
    state.fileSystemLimited = true;
    return state;
  }
  RulesetAttr attr{kFsAbi1, 0, 0};
  std::size_t attrSize = sizeof(std::uint64_t);
  if (state.landlockAbi >= 2) attr.handledAccessFs |= kFsRefer;
  if (state.landlockAbi >= 3) attr.handledAccessFs |= kFsTruncate;
  if (state.landlockAbi >= 5) attr.handledAccessFs |= kFsIoctlDev;
  if (state.landlockAbi >= 4) {
    attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    attrSize = 2 * sizeof(std::uint64_t);
  }
  if (state.landlockAbi >= 6) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    attrSize = sizeof attr;
  }
  FileDescriptor ruleset(
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0)));
  if (ruleset.get() < 0) {
    throw std::runtime_error(std::string("landlock ruleset: ") + std::strerror(errno));
  }
  const std::uint64_t handled = attr.handledAccessFs;
  const std::uint64_t read = kFsReadFile | kFsReadDir;
  for (const auto& path : readableFolders()) allow(ruleset.get(), path, read, handled);
  allow(ruleset.get(), "/dev/null", kFsReadFile | kFsWriteFile | kFsTruncate, handled);
  if (!writableFolder.empty()) {
    // Plain files and folders only: no devices, FIFOs, sockets or links to elsewhere.
    allow(ruleset.get(), writableFolder.string(),
          read | kFsWriteFile | kFsTruncate | kFsRemoveDir | kFsRemoveFile | kFsMakeDir |
              kFsMakeReg | kFsRefer,
          handled);
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
    throw std::runtime_error(std::string("landlock: ") + std::strerror(errno));
  }
  state.fileSystemLimited = true;
  return state;
}

// Owns the libseccomp context while rules are gathered. Nothing is in force until load; releasing
// the context afterwards does not remove the filter from the kernel.
class SeccompFilter {
 public:
  SeccompFilter() : ctx_(::seccomp_init(SCMP_ACT_ALLOW)) {
    if (!ctx_) throw std::runtime_error("seccomp: cannot create a filter");
  }
  ~SeccompFilter() { ::seccomp_release(ctx_); }
  SeccompFilter(const SeccompFilter&) = delete;
  SeccompFilter& operator=(const SeccompFilter&) = delete;

  // Names this kernel or libseccomp does not know are skipped.
  template <typename... Conditions>
  void refuse(const char* name, int error, Conditions... conditions) {
    const int nr = ::seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR) return;
    // The trailing empty element keeps the array from having length zero when there are no
    // conditions; the count passed below leaves it out. Several conditions in one rule must all
    // hold.
    const scmp_arg_cmp args[] = {conditions..., {}};
    const int rc =
        ::seccomp_rule_add_array(ctx_, SCMP_ACT_ERRNO(error), nr, sizeof...(conditions), args);
    // libseccomp answers -EDOM for a rule this architecture cannot express, which is skipped like
    // an unknown name.
    if (rc != 0 && rc != -EDOM) {
      throw std::runtime_error(std::string("seccomp rule for ") + name + ": " + std::strerror(-rc));
    }
  }
  void load() {
    if (const int rc = ::seccomp_load(ctx_); rc != 0)
      throw std::runtime_error(std::string("seccomp: ") + std::strerror(-rc));
  }

 private:
  scmp_filter_ctx ctx_;
};

void installSeccomp() {
  SeccompFilter filter;
  for (const char* name :
       {// programs, sockets (the socket to the host is already open)
        "execve", "execveat", "socket", "socketpair", "connect", "bind", "listen", "accept",
        "accept4",
        // other processes
        "ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd", "pidfd_send_signal",
        "kcmp", "tkill", "migrate_pages", "move_pages", "pidfd_open", "process_madvise",
        "process_mrelease",
        // namespaces, mounts, root
        "unshare", "setns", "mount", "umount2", "pivot_root", "chroot", "fsopen", "fsconfig",
        "fsmount", "move_mount", "open_tree", "fspick", "mount_setattr",
        // kernel facilities a decoder never uses
        "keyctl", "add_key", "request_key", "bpf", "perf_event_open", "userfaultfd",
        "io_uring_setup", "io_uring_enter", "io_uring_register", "open_by_handle_at",
        "name_to_handle_at", "fanotify_init", "quotactl", "quotactl_fd", "acct", "syslog",
        "vhangup", "uselib", "lookup_dcookie",
        // the machine
        "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "reboot",
        "swapon", "swapoff", "settimeofday", "clock_settime", "clock_adjtime", "adjtimex",
        "sethostname", "setdomainname", "iopl", "ioperm"}) {
    filter.refuse(name, EPERM);
  }
  // clone3's flags sit in memory the filter cannot read: ENOSYS makes glibc fall back to
  // clone, whose flags it can.
  filter.refuse("clone3", ENOSYS);
  for (const unsigned long flag : {CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                   CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET}) {
    filter.refuse("clone", EPERM, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
  }
  // Signals only to itself (abort, thread signals).
  const auto self = static_cast<scmp_datum_t>(::getpid());
  for (const char* name : {"kill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"}) {
    filter.refuse(name, EPERM, SCMP_A0(SCMP_CMP_NE, self));
  }
  // Limits, priorities and scheduling of the calling thread only, named as 0 (as glibc's
  // own calls do): nothing of another process, a process group or every process of the user.
  // (One rule cannot compare an argument twice, so a pid of its own is refused too.)
  for (const char* name : {"prlimit64", "sched_setaffinity", "sched_setscheduler", "sched_setparam",
                           "sched_setattr"}) {
    filter.refuse(name, EPERM, SCMP_A0(SCMP_CMP_NE, 0));
  }
  filter.refuse("setpriority", EPERM, SCMP_A0(SCMP_CMP_NE, PRIO_PROCESS));
  filter.refuse("setpriority", EPERM, SCMP_A1(SCMP_CMP_NE, 0));
  // Signal delivery to another process through a descriptor's owner.
  for (const int command : {F_SETOWN, F_SETOWN_EX, F_SETSIG}) {
    filter.refuse("fcntl", EPERM, SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command)));
  }
  // The worker only makes new spool files: the modes, owners, times and attributes of the
  // files it was handed (descriptors of the user's own inputs) are not its to change.
  for (const char* name :
       {"chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat",
        "utime", "utimes", "futimesat", "utimensat", "setxattr", "lsetxattr", "fsetxattr",
        "removexattr", "lremovexattr", "fremovexattr"}) {
    filter.refuse(name, EPERM);
  }
  // Nothing but plain files in the spool: no device, FIFO or socket node, no symlink to
  // elsewhere (also where Landlock, which refuses them too, is missing).
  for (const char* name : {"mknod", "mknodat", "symlink", "symlinkat"}) filter.refuse(name, EPERM);
  // Typing into the terminal the worker's stderr may be. The kernel reads the request as
  // 32 bits, so the upper half must not let a request past the comparison.
  for (const unsigned long request : {TIOCSTI, TIOCLINUX}) {
    filter.refuse("ioctl", EPERM,
                  SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffull, static_cast<scmp_datum_t>(request)));
  }
  filter.load();
}

// Started as root, the worker would keep every capability it does not use (devices in its
// spool, any file's mode or owner): all sets emptied, and uid 0 gains none back.
void dropCapabilities() {
  // Needs CAP_SETPCAP; a process without it has nothing to lock.
  ::prctl(PR_SET_SECUREBITS,
          SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
              SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE |
              SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED,
          0, 0, 0);
  for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 &&
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM) {
      throw std::runtime_error(std::string("capability bounding set: ") + std::strerror(errno));
    }
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0) {
    throw std::runtime_error(std::string("capabilities: ") + std::strerror(errno));
  }
}

}  // namespace

void closeOtherDescriptors(int keep) {
  // Closes the gap below keep: for keep = 5 that is 3 to 4, and the next call takes 6 upwards. For
  // keep = 3 there is no gap, and a smaller keep, even a negative one, makes the next call start
  // at 3.
  if (keep > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
  if (::syscall(SYS_close_range, static_cast<unsigned>(std::max(keep, 2) + 1), ~0u, 0u) == 0) {
    return;
  }
  // Kernels before 5.9: walk the open descriptors.
  std::vector<int> open;
  // Numbers are collected first and closed after the walk, because closing while reading would
  // change the folder being read. "." and ".." turn into 0 and fall out with the standard streams;
  // closedir closes the folder's own descriptor.
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != keep && fd != ::dirfd(dir)) open.push_back(fd);
    }
    ::closedir(dir);
  }
  for (int fd : open) ::close(fd);
}

SandboxState lockDown(const std::filesystem::path& writableFolder) {
  // Out of the session whose terminal stderr may be: a terminal that is not the caller's
  // controlling one takes no typed input from it. (Interruptions reach the worker through
  // its parent, which stops it, and its socket, whose end ends it.)
  ::setsid();
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    throw std::runtime_error(std::string("no_new_privs: ") + std::strerror(errno));
  }
  SandboxState state = limitFileSystem(writableFolder);
  dropCapabilities();
  applyMemoryBudget();
  installSeccomp();
  return state;
}

}  // namespace tarnwick::worker
