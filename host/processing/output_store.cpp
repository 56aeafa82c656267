/*
 * Keeps results in memory or, when large, as files in a private temporary folder, and hands them
 * out by random id. Entries are shared pointers and a StoredOutput deletes its own file, so a
 * released result lasts until its last reader lets go. One mutex guards the map, the file counter
 * and the creation of the folder, while results are written outside it. A lock file marks the
 * folder as in use for stores in other processes.
 */
#include "host/processing/output_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "host/downloads/download_names.h"

namespace tarnwick::host {

// Runs when the last shared pointer goes. The error code keeps a failed removal from throwing out
// of the destructor.
StoredOutput::~StoredOutput() {
  if (!file.empty()) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
}

OutputStore::OutputStore(std::uint64_t spoolAbove) : spoolAbove_(spoolAbove) {}

OutputStore::~OutputStore() {
  // The outputs go first, then the folder, and the lock last, so that no other store can take the
  // folder for abandoned during the removal.
  outputs_.clear();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

namespace {

constexpr const char* kFolderPrefix = "tarnwick-outputs-";
constexpr const char* kLockName = ".owner-lock";

// Folders of earlier stores whose lock nobody holds any more. Folders without a lock file
// are left alone: their store may be starting right now.
void sweepAbandonedFolders(const std::filesystem::path& base, const std::filesystem::path& own) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kFolderPrefix) || entry.path() == own) continue;
    struct stat st {};
    // lstat does not follow links, so only real directories that belong to this user are
    // considered.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      continue;
    const auto lock = entry.path() / kLockName;
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // The kernel drops the lock when its holder ends, even if killed. LOCK_NB makes the attempt
    // fail at once while the owner lives, and success keeps the lock until the close below.
    const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (abandoned) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
    ::close(fd);
  }
}

}  // namespace

const std::filesystem::path& OutputStore::folder() {
  // The mutex is not recursive, so callers must not hold it; addBytes and addFile call folder()
  // before they lock.
  std::lock_guard lock(mutex_);
  if (folder_.empty()) {
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
    std::string pattern = base + "/" + kFolderPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {  // mkdtemp makes it 0700
      throw std::runtime_error("cannot create a private folder for results: " +
                               std::system_category().message(errno));
    }
    folder_ = pattern;
    const auto lock = folder_ / kLockName;
    // O_CLOEXEC matters here: a started worker that inherited the descriptor would keep the lock
    // alive after the host has ended.
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX);
    sweepAbandonedFolders(base, folder_);
  }
  return folder_;
}

std::filesystem::path OutputStore::spoolFolder() {
  auto dir = folder() / "spool";
  std::error_code ec;
  // A folder that already exists is no error, so this can run on each call.
  std::filesystem::create_directory(dir, ec);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// Four 32-bit values give 32 hex digits. Each value is written lowest digit first: 0x1234abcd
// becomes "dcba4321".
std::string OutputStore::newId() {
  static thread_local std::random_device device;
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t v = device();
    for (int k = 0; k < 8; ++k) id.push_back(hex[(v >> (k * 4)) & 0xf]);
  }
  return id;
}

std::string OutputStore::addBytes(std::string name, std::string mediaType,
                                  std::vector<std::uint8_t> bytes) {
  auto output = std::make_shared<StoredOutput>();
  output->name = std::move(name);
  output->mediaType = std::move(mediaType);
  output->size = bytes.size();
  // The limit itself still fits in memory: with the default, 67,108,864 bytes stay there and one
  // byte more goes to a file.
  if (bytes.size() > spoolAbove_) {
    const auto dir = folder();
    std::filesystem::path file;
    {
      // Only the counter needs the lock. It never goes back, so "out-1" is not used twice in one
      // store.
      std::lock_guard lock(mutex_);
      file = dir / ("out-" + std::to_string(++fileCounter_));
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
      throw std::runtime_error("cannot keep a result: " + std::system_category().message(errno));
    try {
      // No StoredOutput knows the file yet, so a failed write must remove it here.
      writeAllBytes(fd, bytes);
    } catch (...) {
      ::close(fd);
      ::unlink(file.c_str());
      throw;
    }
    ::close(fd);
    output->file = file;
  } else {
    output->bytes = std::move(bytes);
  }
  std::lock_guard lock(mutex_);
  std::string id = newId();
  outputs_[id] = std::move(output);
  return id;
}

std::string OutputStore::addFile(std::string name, std::string mediaType,
                                 worker::SpooledFile& file) {
  const auto dir = folder();
  std::filesystem::path target;
  {
    std::lock_guard lock(mutex_);
    target = dir / ("out-" + std::to_string(++fileCounter_));
  }
  // The move comes before any entry is made, so if it throws, no id exists for a missing file.
  file.moveTo(target, 0600);
  auto output = std::make_shared<StoredOutput>();
  output->name = std::move(name);
  output->mediaType = std::move(mediaType);
  output->file = target;
  output->size = file.size();
  std::lock_guard lock(mutex_);
  std::string id = newId();
  outputs_[id] = std::move(output);
  return id;
}

std::shared_ptr<const StoredOutput> OutputStore::get(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = outputs_.find(id);
  return it == outputs_.end() ? nullptr : it->second;
}

void OutputStore::release(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  // Erasing only drops the store's reference; a reader that still holds the output keeps its file.
  for (const auto& id : ids) outputs_.erase(id);
}

std::size_t OutputStore::count() const {
  std::lock_guard lock(mutex_);
  return outputs_.size();
}

std::vector<std::uint8_t> OutputStore::readAll(const StoredOutput& output) {
  // The path decides, not the bytes, because a result of zero length has no bytes either.
  if (output.file.empty()) return output.bytes;
  std::ifstream in(output.file, std::ios::binary);
  if (!in) throw std::runtime_error("the result file is missing");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tarnwick::host
