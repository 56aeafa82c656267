/*
 * Turns the raw parts of a page call into an IpcRequest. The command comes from the URL path; the
 * arguments come from the body, or from a header when one is given. With a file list, the body is
 * cut into consecutive slices whose sizes must cover it exactly. Malformed JSON is detected
 * without parser exceptions and reported as IpcError.
 */
#include "host/ipc/wire.h"

namespace tarnwick::host {
namespace {

// Yields an object whenever it returns: empty text and a JSON null both become {}, while arrays,
// numbers and strings are refused. Handlers can therefore look up keys without checking the type
// first.
nlohmann::json parseArgs(std::string_view text) {
  if (text.empty()) return nlohmann::json::object();
  auto args = nlohmann::json::parse(text, nullptr, false);
  if (args.is_discarded()) throw IpcError("invalid IPC request: arguments are not JSON");
  if (args.is_null()) return nlohmann::json::object();
  if (!args.is_object()) throw IpcError("invalid IPC request: arguments must be a JSON object");
  return args;
}

}  // namespace


// The query and fragment are cut off before decoding, so an encoded "?" inside the command stays
// part of its name.
std::optional<std::string> commandFromPath(std::string_view path) {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (!path.starts_with(kIpcPathPrefix)) return std::nullopt;
  path.remove_prefix(kIpcPathPrefix.size());
  if (path.empty()) return std::nullopt;
  return percentDecode(path);
}

std::string bodyTooLargeMessage(std::uint64_t limit) {
  // A limit that is not a whole number of GiB is given in MiB, rounded down: 1.5 GiB reads as 1536
  // MiB.
  if (limit % (1ull << 30) != 0) {
    return "request body is larger than the limit of " + std::to_string(limit >> 20) + " MiB";
  }
  return "request body is larger than the limit of " + std::to_string(limit >> 30) + " GiB";
}

IpcRequest decodeRequest(std::string command, const std::optional<std::string>& argsHeader,
                         const std::optional<std::string>& filesHeader,
                         std::vector<std::uint8_t> body) {
  IpcRequest request;
  request.command = std::move(command);
  if (body.size() > kMaxRequestBodyBytes) throw IpcError(bodyTooLargeMessage());
  if (!filesHeader) {
    // The decoded header is a temporary that lives until the end of this statement, so the view
    // into it stays valid while parseArgs runs.
    request.args = parseArgs(
        argsHeader ? std::string_view(percentDecode(*argsHeader))
                   : std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    return request;
  }
  request.args = parseArgs(argsHeader ? percentDecode(*argsHeader) : std::string());
  auto list = nlohmann::json::parse(percentDecode(*filesHeader), nullptr, false);
  if (!list.is_array()) throw IpcError("invalid IPC request: file list is not a JSON array");
  // Saved now because the single-file case moves body away, and the check after the loop still
  // needs its size.
  const std::uint64_t bodySize = body.size();
  std::uint64_t offset = 0;
  for (const auto& entry : list) {
    if (!entry.is_object() || !entry.contains("size") || !entry["size"].is_number_unsigned()) {
      throw IpcError("invalid IPC request: file entry without a size");
    }
    const std::uint64_t size = entry["size"].get<std::uint64_t>();
    // offset never passes bodySize, so the subtraction cannot wrap; testing offset + size instead
    // could overflow on a huge declared size.
    if (size > bodySize - offset) {
      throw IpcError("invalid IPC request: file sizes exceed the body");
    }
    IpcFile file;
    file.name = entry.value("name", "");
    file.mediaType = entry.value("type", "");
    if (list.size() == 1 && size == bodySize) {
      file.bytes = std::move(body);  // the common single-file case: no copy
    } else {
      file.bytes.assign(body.begin() + static_cast<std::ptrdiff_t>(offset),
                        body.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    offset += size;
    request.files.push_back(std::move(file));
  }
  if (offset != bodySize) {
    throw IpcError("invalid IPC request: file sizes do not add up to the body");
  }
  return request;
}

}  // namespace tarnwick::host
