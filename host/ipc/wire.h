#pragma once
// The page -> host wire format (frontend/shell/ipc.ts is the other half):
//   POST <scheme>://localhost/__ipc/<percent-encoded command>
//   JSON-only:  body = the JSON arguments (empty means {}).
//   With files: body = the files' bytes back to back; header "Tarnwick-Args" holds the
//               percent-encoded JSON arguments and "Tarnwick-Files" the percent-encoded JSON
//               list [{"name","type","size"}] in body order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc/command.h"
#include "host/text/text_codec.h"

namespace tarnwick::host {

inline constexpr std::string_view kIpcPathPrefix = "/__ipc/";
inline constexpr std::string_view kArgsHeader = "Tarnwick-Args";
inline constexpr std::string_view kFilesHeader = "Tarnwick-Files";
// Larger bodies are refused before they are read whole.
inline constexpr std::uint64_t kMaxRequestBodyBytes = 2ull << 30;

// The command named by an IPC path, or nullopt when path is not an IPC path.
std::optional<std::string> commandFromPath(std::string_view path);

// Builds the request; argsHeader/filesHeader are the raw header values (nullopt when absent).
// Throws IpcError with a readable text on a malformed request.
IpcRequest decodeRequest(std::string command, const std::optional<std::string>& argsHeader,
                         const std::optional<std::string>& filesHeader,
                         std::vector<std::uint8_t> body);

// "request body is larger than the limit of 2 GiB" (the limit in GiB or MiB).
std::string bodyTooLargeMessage(std::uint64_t limit = kMaxRequestBodyBytes);

}  // namespace tarnwick::host
