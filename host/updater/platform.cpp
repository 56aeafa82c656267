/*
 * Picks the operating-system and architecture words from the compiler's predefined macros and
 * joins them into the platform key. The answer is fixed at build time, and a target that matches
 * no branch stops the compilation.
 */
#include "host/updater/platform.h"

namespace tarnwick::updater {

std::string targetOsWord() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#elif defined(_WIN32)
  return "windows";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
#error "unknown target operating system"
#endif
}

std::string targetArchWord() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "unknown target architecture"
#endif
}

std::string platformKey() { return targetOsWord() + "-" + targetArchWord(); }

}  // namespace tarnwick::updater
