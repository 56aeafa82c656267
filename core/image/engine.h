#pragma once
// The image engine: ImageMagick (Magick++ 6, Q16), started once per process on first use.
//
// Before ImageMagick starts, a private configuration folder is written with a log
// configuration that logs nothing and a security policy that
//  - allows no delegate (no external program is ever started);
//  - denies every coder, then allows reading and writing only the coders of the formats the
//    tools accept (engineCoderNames in formats.h); EPHEMERAL, MVG and MSL stay denied by
//    name, and so do SVG, MSVG and SVGZ: SVG is drawn by librsvg;
//  - gives no rights to paths beginning with "@" (indirect file lists) or "|" (pipes);
//  - bounds the resources one image may take (see kLimits below), so a decompression bomb
//    fails fast instead of exhausting the machine. There is no time limit: ImageMagick counts
//    it over the whole process life, and the caller bounds each call instead;
//  - keeps the engine's temporary files in a private folder inside TMPDIR (see
//    engineTemporaryFolder), which a later start sweeps once its process has ended.
// ImageMagick 6.9 applies the policy rules in order, a later match overriding an earlier
// one, so the allow rule follows the deny-all rule.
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
  std::size_t listLength = 256;        // frames of one file
  // Pixels of an image the engine makes larger than its input (a resize): kept in memory,
  // its pixel cache (8 bytes a pixel) and encoded output stay well under the memory limit.
  std::int64_t maxEnlargedArea = 67'108'864;  // 64 megapixels, e.g. 8192 x 8192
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

// The engine's private folder for its temporary files, inside TMPDIR ("tarnwick-engine-"
// and a unique ending; empty before the start). It lives as long as the process; a start
// removes the folders of processes that have ended.
std::string engineTemporaryFolder();

// The texts of the engine's log.xml and policy.xml.
std::string engineLogConfiguration();
std::string enginePolicyConfiguration();

// ImageMagick ends the process on a fatal error (for example its time limit). The hook,
// when set, is told the message first (the worker turns it into the call's error).
void setEngineFatalHook(std::function<void(const std::string& message)> hook);

}  // namespace tarnwick::image
