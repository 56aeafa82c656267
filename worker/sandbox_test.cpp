// What a compromised worker might try once confined, each in a fresh child that confines
// itself exactly as the worker does: the call must be refused, and what it aimed at must stay
// as it was.
#include "worker/sandbox.h"

#include "worker/memory_budget.h"
#include "worker/unprivileged_id.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using tarnwick::worker::lockDown;

namespace {

// The input lies beside the spool, not in it, so a confined child may use its descriptor but must
// not reach it by path. Each test builds its own folder, and the destructor removes it with
// whatever the children left there.
struct Fixture {
  fs::path root;
  fs::path spool;
  fs::path input;  // a file of the user's, handed over as a descriptor
  Fixture() {
    char tmpl[] = "/tmp/tarnwick-sandbox-test-XXXXXX";
    root = ::mkdtemp(tmpl);
    spool = root / "spool";
    fs::create_directory(spool);
    input = root / "photo.jpg";
    std::ofstream(input) << "user's file";
    // Set outright so the umask plays no part; the first test compares against exactly this mode
    // afterwards.
    fs::permissions(input, fs::perms(0644));
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Any refusal: a path outside the boundary is denied (Landlock) or absent (private root).
constexpr int kRefused = -100;

// The two boundaries: Landlock where the kernel has it, else the private root.
enum class Boundary { landlock, privateRoot };

Boundary boundary = Boundary::landlock;

// Runs attack in a child after lockDown; gives back the errno it saw (0: it succeeded).
int errnoOfConfined(const Fixture& fixture,
                    const std::function<int(pid_t parent, int input)>& attack) {
  // The child's result returns as one int: 0 for success, otherwise the attack's errno, -2 when
  // lockDown threw, -3 when nothing arrived, and -1 when the pipe could not be made. No expected
  // value is -1, -2 or -3, so expectOutcome fails on a broken set-up.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t parent = ::getpid();
  // Opened before confinement, because afterwards the path is out of reach; the descriptor
  // survives the fork.
  const int input = ::open(fixture.input.c_str(), O_RDONLY | O_CLOEXEC);
  // Confinement cannot be lifted again, so every attack gets a process of its own and the test
  // process stays unconfined. The child also starts with the single thread lockDown requires.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    int result = -1;
    try {
      if (boundary == Boundary::privateRoot) ::setenv("TARNWICK_SANDBOX_WITHOUT_LANDLOCK", "1", 1);
      lockDown(fixture.spool);
      errno = 0;
      result = attack(parent, input) == 0 ? 0 : errno;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lockDown: %s\n", e.what());
      result = -2;
    }
    (void)!::write(pipeFds[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ::close(input);
  int result = -3;
  // The parent has closed its write end, so a child that dies early gives end of file here instead
  // of a wait without end.
  if (::read(pipeFds[0], &result, sizeof result) != sizeof result) result = -3;
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  return result;
}

// run returns 0 when the call succeeds; otherwise it must leave a nonzero errno, since
// errnoOfConfined would report -1 with errno 0 as success.
struct Attack {
  const char* name;
  std::function<int(pid_t parent, int input)> run;
  int expected;  // errno, kRefused, or 0 when the call must still work
};

void expectOutcome(const Attack& attack, int seen) {
  if (attack.expected == kRefused) {
    EXPECT_TRUE(seen == EACCES || seen == ENOENT || seen == EPERM) << attack.name << ": " << seen;
  } else {
    EXPECT_EQ(seen, attack.expected) << attack.name;
  }
}

class Sandbox : public testing::TestWithParam<Boundary> {
 protected:
  void SetUp() override { boundary = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Boundaries, Sandbox,
                         testing::Values(Boundary::landlock, Boundary::privateRoot),
                         [](const testing::TestParamInfo<Boundary>& info) {
                           return info.param == Boundary::landlock ? "Landlock" : "PrivateRoot";
                         });

TEST_P(Sandbox, RefusesWhatReachesBeyondTheWorker) {
  Fixture fixture;
  const Attack attacks[] = {
      {"terminal input with the request's upper bits set",
       [](pid_t, int) {
         char c = 'x';
         // The kernel reads only the low 32 bits, so it would still see TIOCSTI with bit 32 set;
         // the filter's mask has to match it too.
         return static_cast<int>(::syscall(SYS_ioctl, 2, TIOCSTI | (1ul << 32), &c));
       },
       EPERM},
      {"terminal input",
       [](pid_t, int) {
         char c = 'x';
         return ::ioctl(2, TIOCSTI, &c);
       },
       EPERM},
      {"console control with the upper bits set",
       [](pid_t, int) {
         char c = 0;
         return static_cast<int>(::syscall(SYS_ioctl, 2, TIOCLINUX | (3ul << 32), &c));
       },
       EPERM},
      {"a session of its own, away from the terminal's",
       [](pid_t, int) {
         // getsid sets no errno when it succeeds, so a wrong session needs one set by hand. After
         // setsid the session id equals the process id.
         errno = ENOTTY;
         return ::getsid(0) == ::getpid() ? 0 : -1;
       },
       0},
      {"more memory than its budget",
       [](pid_t, int) {
         // 1ull << 30 is 1 GiB beyond the budget, while the next entry's 64ull << 20 is 64 MiB,
         // which must still be granted.
         void* block = std::malloc(tarnwick::worker::memoryBudget() + (1ull << 30));
         std::free(block);
         errno = ENOMEM;
         return block ? 0 : -1;
       },
       ENOMEM},
      {"memory within its budget",
       [](pid_t, int) {
         void* block = std::malloc(64ull << 20);
         std::free(block);
         return block ? 0 : -1;
       },
       0},
      {"another process's file size limit",
       [](pid_t parent, int) {
         const rlimit zero{0, 0};
         return static_cast<int>(::syscall(SYS_prlimit64, parent, RLIMIT_FSIZE, &zero, nullptr));
       },
       EPERM},
      {"its own limits",
       [](pid_t, int) {
         rlimit limit{};
         // The | gives 0 only when both calls return 0. The C library names the caller as pid 0,
         // which the prlimit64 rule lets through.
         return ::getrlimit(RLIMIT_NOFILE, &limit) | ::setrlimit(RLIMIT_NOFILE, &limit);
       },
       0},
      {"another process's priority",
       [](pid_t parent, int) { return ::setpriority(PRIO_PROCESS, parent, 5); }, EPERM},
      {"the priority of every process of the user",
       [](pid_t, int) { return ::setpriority(PRIO_USER, 0, 19); }, EPERM},
      {"its own priority", [](pid_t, int) { return ::setpriority(PRIO_PROCESS, 0, 19); }, 0},
      {"another process's processors",
       [](pid_t parent, int) {
         cpu_set_t set;
         CPU_ZERO(&set);
         CPU_SET(0, &set);
         return ::sched_setaffinity(parent, sizeof set, &set);
       },
       EPERM},
      {"a descriptor of another process",
       [](pid_t parent, int) { return static_cast<int>(::syscall(SYS_pidfd_open, parent, 0)); },
       EPERM},
      {"a queued signal to another process",
       [](pid_t parent, int) {
         siginfo_t info{};
         // The kernel itself refuses some codes towards another process; SI_QUEUE is one it
         // accepts, so the expected EPERM is not owed to the code.
         info.si_code = SI_QUEUE;
         return static_cast<int>(::syscall(SYS_rt_sigqueueinfo, parent, SIGTERM, &info));
       },
       EPERM},
      {"another process as a descriptor's signal owner",
       [](pid_t parent, int input) { return ::fcntl(input, F_SETOWN, parent); }, EPERM},
      {"a chosen signal for a descriptor",
       [](pid_t, int input) { return ::fcntl(input, F_SETSIG, SIGTERM); }, EPERM},
      {"the mode of the user's input", [](pid_t, int input) { return ::fchmod(input, 0666); },
       EPERM},
      {"the owner of the user's input",
       [](pid_t, int input) { return ::fchown(input, 65534, 65534); }, EPERM},
  };
  for (const Attack& attack : attacks) {
    expectOutcome(attack, errnoOfConfined(fixture, attack.run));
  }
  // Looked at from outside the sandbox: an fchmod that got through would leave 0666 here.
  EXPECT_EQ(fs::status(fixture.input).permissions(), fs::perms(0644));
}

// The files the libraries read, and nothing else of the user's or the system's.
TEST_P(Sandbox, ReadsOnlyWhatTheLibrariesNeed) {
  Fixture fixture;
  const fs::path input = fixture.input;
  auto opens = [](fs::path path) {
    // Captures the path by value, since opens has returned by the time the child runs this.
    return [path](pid_t, int) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      return fd < 0 ? -1 : 0;
    };
  };
  // With no attributes and the version flag the call returns the ABI number, or -1 without
  // Landlock. lockDown would then fall back to the private root, which the other parameter already
  // covers.
  if (boundary == Boundary::landlock &&
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
    GTEST_SKIP() << "the kernel has no Landlock";
  const Attack attacks[] = {
      {"fontconfig's settings", opens("/etc/fonts/fonts.conf"), 0},
      {"the loader's cache", opens("/etc/ld.so.cache"), 0},
      {"the system's password hashes", opens("/etc/shadow"), kRefused},
      {"another of the user's files by its path", opens(input), kRefused},
  };
  for (const Attack& attack : attacks) {
    expectOutcome(attack, errnoOfConfined(fixture, attack.run));
  }
  // The engine's security policy must still be read, or its limits would be off.
  for (const auto& entry : fs::directory_iterator("/etc")) {
    const fs::path policy = entry.path() / "policy.xml";
    // Existence is checked by the unconfined parent, so a failed open in the child means the
    // boundary hides the policy.
    if (entry.path().filename().string().starts_with("ImageMagick") && fs::exists(policy)) {
      EXPECT_EQ(errnoOfConfined(fixture, opens(policy)), 0) << policy;
    }
  }
}

TEST_P(Sandbox, KeepsNoCapabilities) {
  Fixture fixture;
  const fs::path spool = fixture.spool;
  // Without CAP_SETPCAP the bounding set cannot shrink; no_new_privs keeps exec from using it.
  const bool root = ::geteuid() == 0;
  const int result = errnoOfConfined(fixture, [root](pid_t, int) {
    std::ifstream status("/proc/self/status");
    std::string line;
    int found = 0;
    while (std::getline(status, line)) {
      for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"}) {
        if (!line.starts_with(set)) continue;
        ++found;
        // Counted before it is skipped, so found still reaches 5 for an ordinary user.
        if (!root && std::string_view(set) == "CapBnd:") continue;
        // The value is hexadecimal after a tab, which strtoull skips: 0000000000000000 gives 0,
        // and a single set bit makes the result nonzero.
        if (std::strtoull(line.c_str() + std::strlen(set), nullptr, 16) != 0) {
          errno = ENOTRECOVERABLE;
          return -1;
        }
      }
    }
    // Without this, a status file that could not be opened would pass as five empty sets.
    if (found != 5) {
      errno = ENOENT;
      return -1;
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "a capability set is not empty";
  // A device node in the spool would read the kernel's memory or log (as root), a FIFO or
  // link would send the host's takeover elsewhere.
  for (const mode_t kind : {S_IFIFO, S_IFSOCK}) {
    // An ordinary user may normally make FIFOs and sockets this way, so the refusal has to come
    // from the confinement.
    const int made = errnoOfConfined(fixture, [spool, kind](pid_t, int) {
      return ::mknod((spool / "node").c_str(), kind | 0600, 0);
    });
    EXPECT_NE(made, 0) << "node kind " << kind;
  }
  const int linked = errnoOfConfined(
      fixture, [spool](pid_t, int) { return ::symlink("/etc/passwd", (spool / "link").c_str()); });
  EXPECT_NE(linked, 0);
  // Started as root, it leaves root: what it makes is the unprivileged identity's.
  const int made = errnoOfConfined(fixture, [spool](pid_t, int) {
    std::ofstream(spool / "made") << "x";
    return fs::exists(spool / "made") ? 0 : -1;
  });
  EXPECT_EQ(made, 0);
  struct stat st {};
  ASSERT_EQ(::stat((spool / "made").c_str(), &st), 0);
  // Read by the parent, outside the child's namespace, so st_uid is the owner the host sees.
  EXPECT_EQ(st.st_uid, root ? tarnwick::worker::kUnprivilegedId : ::getuid());
  const int mknod = errnoOfConfined(fixture, [spool](pid_t, int) {
    return ::mknod((spool / "kmsg").c_str(), S_IFCHR | 0600, ::makedev(1, 11));
  });
  EXPECT_NE(mknod, 0);
  EXPECT_FALSE(fs::exists(spool / "kmsg"));
}

}  // namespace
