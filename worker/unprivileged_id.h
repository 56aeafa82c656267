#pragma once
// The identity a worker started as root takes (the kernel's overflow id, "nobody"). Its spool
// files are owned by it, which the host and the command line accept when they are root.
namespace tarnwick::worker {

inline constexpr unsigned kUnprivilegedId = 65534;

}  // namespace tarnwick::worker
