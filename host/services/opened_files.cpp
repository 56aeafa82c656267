/*
 * Holds the files of the latest launch and hands each out once for its token. open() runs check()
 * on every file, replaces the batch under mutex_ and emits it; pending() returns the same
 * description for a page that asks later. take() removes the entry, opens the recorded path and
 * compares the result with the device and inode that check() stored, so the two must keep agreeing
 * on what identifies a file.
 */
#include "host/services/opened_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "host/services/event_hub.h"
#include "host/text/text_codec.h"

namespace tarnwick::host {
namespace {

// take() relies on the ELOOP text twice: open with O_NOFOLLOW fails with it on a link, and take()
// passes it itself when the device or inode differs.
std::string errorReason(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return "the file does not exist";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ELOOP:
      return "it was replaced after it was opened";
    default:
      return std::system_category().message(err);
  }
}

// Only exact multiples get a unit: 64 << 20 gives "64 MiB", 1536 MiB stays in MiB because it is no
// whole number of GiB, and 16 gives "16 bytes".
std::string sizeLimitText(std::uint64_t bytes) {
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

// Why a file cannot be opened, or empty when it can.
std::string statRefusal(const struct stat& st, std::uint64_t maxBytes) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a plain file";
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    return "it is larger than " + sizeLimitText(maxBytes);
  }
  return {};
}

std::string cannotOpen(const std::string& name, const std::string& reason) {
  return "Cannot open " + name + ": " + reason;
}

}  // namespace

OpenedFiles::OpenedFiles(EventHub& events,
                         std::function<std::string(const std::string&)> mediaTypeOf,
                         std::uint64_t maxBytes)
    : events_(events), mediaTypeOf_(std::move(mediaTypeOf)), maxBytes_(maxBytes) {}

// Call with mutex_ held, since it advances nextToken_. A failure is returned as an entry without a
// token, never thrown, so one bad file does not lose the rest of the batch.
OpenedFiles::Entry OpenedFiles::check(const LaunchFile& file) {
  Entry entry;
  entry.name = file.shown;
  if (file.path.empty()) {
    entry.error = cannotOpen(entry.name, file.refusal);
    return entry;
  }
  // Resolved now: the file the user meant is the one the links point at today.
  char resolved[PATH_MAX];
  struct stat st {};
  // The second call runs only if the first succeeded, so errno belongs to the one that failed.
  if (!::realpath(file.path.c_str(), resolved) || ::stat(resolved, &st) != 0) {
    entry.error = cannotOpen(entry.name, errorReason(errno));
    return entry;
  }
  if (auto refusal = statRefusal(st, maxBytes_); !refusal.empty()) {
    entry.error = cannotOpen(entry.name, refusal);
    return entry;
  }
  entry.path = resolved;
  entry.device = st.st_dev;
  entry.inode = st.st_ino;
  entry.size = static_cast<std::uint64_t>(st.st_size);
  // Uses the name as given, not the resolved one: a link "a.png" to "data" is typed by "a.png".
  entry.mediaType = mediaTypeOf_ ? mediaTypeOf_(file.path.filename().string()) : "";
  // The counter is not reset between batches, so a token from a replaced batch cannot match a
  // newer file.
  entry.token = std::to_string(++nextToken_);
  return entry;
}

nlohmann::json OpenedFiles::describe(const Entry& entry) {
  if (entry.token.empty()) return {{"name", entry.name}, {"error", entry.error}};
  return {{"token", entry.token},
          {"name", entry.name},
          {"mediaType", entry.mediaType},
          {"size", entry.size}};
}

nlohmann::json OpenedFiles::batchJson() const {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& entry : entries_) files.push_back(describe(entry));
  return {{"batch", batch_}, {"files", files}};
}

void OpenedFiles::open(const std::vector<LaunchFile>& files) {
  if (files.empty()) return;
  nlohmann::json announced;
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
    for (const auto& file : files) entries_.push_back(check(file));
    ++batch_;
    announced = batchJson();
  }
  // Sent after the lock is released, so a delivery that calls pending() or take() on this thread
  // does not deadlock on mutex_.
  events_.emit(kOpenedFilesEvent, announced);
}

nlohmann::json OpenedFiles::pending() const {
  std::lock_guard lock(mutex_);
  // Null only before the first batch; once all files are read the answer is a batch with an empty
  // list.
  if (batch_ == 0) return nullptr;
  return batchJson();
}

std::shared_ptr<FileBody> OpenedFiles::take(const std::string& token) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    // Refused entries have an empty token, so without the first test an empty request would match
    // one of them.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return !e.token.empty() && e.token == token; });
    if (it == entries_.end()) throw IpcError("No opened file has the token " + token);
    // Removed before the file is opened, so two calls cannot both get it, and a failed open uses
    // up the token too.
    entry = std::move(*it);
    entries_.erase(it);
  }
  const int fd = ::open(entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw IpcError(cannotOpen(entry.name, errorReason(errno)));
  struct stat st {};
  std::string refusal;
  // Asks the descriptor, not the path, so the file being checked is the one that will be read.
  if (::fstat(fd, &st) != 0) {
    refusal = errorReason(errno);
  } else if (st.st_dev != entry.device || st.st_ino != entry.inode) {
    refusal = errorReason(ELOOP);
  } else {
    // The same inode may have grown since check(), so the limit is applied again.
    refusal = statRefusal(st, maxBytes_);
  }
  if (!refusal.empty()) {
    ::close(fd);
    throw IpcError(cannotOpen(entry.name, refusal));
  }
  return std::make_shared<FileBody>(fd, static_cast<std::uint64_t>(st.st_size));
}

void OpenedFiles::registerCommands(CommandRegistry& registry) {
  registry.add("plugin:opened-files|pending", HandlerThread::Background,
               [this](const IpcRequest&, CommandContext&) -> nlohmann::json { return pending(); });
  registry.addFile("plugin:opened-files|read", HandlerThread::Background,
                   [this](const IpcRequest& req, CommandContext&) {
                     // The null default lets a missing token and one of another type end in the
                     // same IpcError.
                     auto token = req.args.value("token", nlohmann::json());
                     if (!token.is_string()) throw IpcError("missing string argument token");
                     return take(token.get<std::string>());
                   });
}

}  // namespace tarnwick::host
