#pragma once
// The worker's confinement, set up before it reads its first frame: every file a stranger
// sent is parsed by code that cannot start programs, open network sockets or (where the
// kernel has Landlock) write outside its own spool folder.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarnwick::worker {

// Closes every file descriptor above 2 except keep.
void closeOtherDescriptors(int keep);

struct SandboxState {
  bool fileSystemLimited = false;  // Landlock rules or the private root in force
  bool privateRoot = false;        // the boundary without Landlock
  int landlockAbi = 0;             // 0: the kernel has none
};

// Neither Landlock nor user namespaces: the worker answers every call with this sentence.
struct ConfinementUnavailable : std::runtime_error {
  ConfinementUnavailable()
      : std::runtime_error(
            "Files cannot be processed safely on this system: its kernel offers neither "
            "Landlock nor user namespaces to confine the processing worker") {}
};

// Sets no_new_privs, limits the file system with Landlock where the kernel offers it
// (reading the system's library, font and configuration folders; reading and writing only
// writableFolder) and installs a seccomp filter. The filter allows by default and refuses,
// with EPERM, the calls a decoder never needs: starting programs, creating sockets and
// connecting, tracing or reading other processes, namespaces, mounts, keys, BPF, module and
// clock changes, io_uring, signals to other processes and terminal input injection. A deny
// list rather than an allow list: the libraries' own system calls change between versions.
// Without Landlock (or with TARNWICK_SANDBOX_WITHOUT_LANDLOCK=1, for tests) the same paths
// are all the worker sees, in a private root (see private_root.h); where the kernel allows
// neither, ConfinementUnavailable. Throws std::runtime_error when no_new_privs or seccomp
// cannot be set. Must run while the process has one thread.
SandboxState lockDown(const std::filesystem::path& writableFolder);

}  // namespace tarnwick::worker
