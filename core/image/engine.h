#pragma once
// The image engine: ImageMagick (Magick++ 6, Q16), started once per process on first use.
//
// Before ImageMagick starts, a private configuration folder is written with a log
// configuration that logs nothing and a security policy that
//  - gives no rights to the coders EPHEMERAL, MVG and MSL and to paths beginning with "@"
//    (indirect file lists) or "|" (pipes);
//  - bounds the resources one image may take (see kLimits below), so a decompression bomb
//    fails fast instead of exhausting the machine.
// MAGICK_CONFIGURE_PATH points at that folder while ImageMagick starts; it reads it before
// the system policy (/etc/ImageMagick-6/policy.xml), whose rules still apply where ours are
// silent. Once ImageMagick has loaded both files (it keeps them for the life of the process)
// the folder is removed and the variable unset, so no process leaves a folder behind, however
// it ends; a start also removes folders over ten minutes old that earlier processes left.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarnwick::image {

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits written into the private policy; reads are refused beyond them before decoding.
struct EngineLimits {
  std::int64_t maxSide = 32767;        // pixels, either side
  std::int64_t maxArea = 268'435'456;  // pixels (256 megapixels)
  const char* memory = "1GiB";         // pixel cache in RAM
  const char* map = "2GiB";            // memory-mapped pixel cache
  const char* disk = "4GiB";           // disk pixel cache
  const char* listLength = "256";      // frames of one file
  const char* time = "300";            // CPU seconds spent on one image
};
inline constexpr EngineLimits kLimits{};

// Starts the engine once; later calls return at once. A failed start throws EngineError
// ("Failed to start the image engine: ...") and the next call tries again in full.
// Thread-safe.
void ensureEngine();

// True once ensureEngine has succeeded in this process.
bool engineStarted();

// The folder that held the engine's log.xml and policy.xml while it started (empty before
// the start; gone after it).
std::string engineConfigureFolder();

// The texts of the engine's log.xml and policy.xml.
std::string engineLogConfiguration();
std::string enginePolicyConfiguration();

// ImageMagick ends the process on a fatal error (for example its time limit). The hook,
// when set, is told the message first (the worker turns it into the call's error).
void setEngineFatalHook(std::function<void(const std::string& message)> hook);

}  // namespace tarnwick::image
