#pragma once
// Length-prefixed frames spoken between the host and tarnwick-worker over a socketpair.
//
// A frame is a 4-byte little-endian header length, a JSON object header of that length,
// then the binary parts whose byte lengths the header lists under "parts" (in order).
// Both sides treat the other as untrusted: sizes are bounded before anything is allocated.
//
// Message headers:
//   host -> worker  {"type":"call","id":N,"command":"plugin:imaging|resize","args":{...},
//                    "files":[{"name":..,"mediaType":..}], "parts":[len,...],
//                    "progress"?: false (the caller shows none: no progress frames)}
//   A file entry may name {"descriptor": k} instead of taking the next part: the caller has
//   the file open on this machine and sends it as the k-th descriptor of the frame
//   (SCM_RIGHTS, with the frame's first bytes); the worker reads the file itself. Only the
//   worker accepts descriptors; every other reader lets the kernel close any that arrive.
//   worker -> host  {"type":"progress","id":N,"payload":{...}}
//                   {"type":"reply","id":N,"result":{...},
//                    "outputs":[{"name":..,"mediaType":..,"path"?:..}], "parts":[len,...]}
//                   {"type":"error","id":N,"message":"user-facing text",
//                    "kind"?: "password" (a password is needed or wrong) | "usage" (the
//                    arguments were refused)}
// An output with "path" has no part: the worker spooled it to that file and the host
// takes the file over.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "worker/file_descriptor.h"

namespace tarnwick::worker {

inline constexpr std::uint32_t kMaxHeaderBytes = 16u << 20;
// The host refuses page requests over 2 GiB, so no frame in either direction needs more.
inline constexpr std::uint64_t kMaxPartsBytes = 2ull << 30;
// Headers are flat records; deeper nesting is refused before any object is built (copying
// a deeply nested value recurses).
inline constexpr int kMaxHeaderDepth = 64;
// Below the kernel's limit for one message (253).
inline constexpr std::size_t kMaxFrameDescriptors = 200;

class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Frame {
  nlohmann::json header = nlohmann::json::object();
  std::vector<std::vector<std::uint8_t>> parts;
  // Open files sent with the frame (see above); at most kMaxFrameDescriptors.
  std::vector<FileDescriptor> descriptors;
};

enum class Descriptors { refuse, accept };

// Writes one frame; sets header["parts"] from the parts. Throws FrameError on I/O failure.
void writeFrame(int fd, Frame frame);

// Reads one frame; with Descriptors::accept the descriptors sent with it are kept. Parts are read
// into buffers that grow with the bytes that arrive, so a header that declares more than the peer
// sends costs nothing. Returns nullopt when the peer closed the connection before a new frame
// began; throws FrameError on a malformed or truncated frame.
std::optional<Frame> readFrame(int fd, Descriptors descriptors = Descriptors::refuse);

// Parses a frame held whole in memory (the fuzz entry point). Throws FrameError.
Frame decodeFrame(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::worker
