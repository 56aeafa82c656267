#include "core/image/engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/image/formats.h"

#include <Magick++.h>

namespace tarnwick::image {
namespace {

std::mutex startMutex;
bool started = false;
std::string configureFolder;
std::string temporaryFolder;
std::function<void(const std::string&)> fatalHook;

const char kLogXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<logmap>
  <log events="None"/>
  <log output="None"/>
</logmap>
)";

std::string xmlAttribute(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "1GiB" as bytes (the limits' own spelling: a number, then KiB, MiB or GiB).
std::uint64_t parseSize(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  const std::string_view unit = text.substr(i);
  if (unit == "KiB") return value << 10;
  if (unit == "MiB") return value << 20;
  if (unit == "GiB") return value << 30;
  return value;
}

std::string policyXml(const std::string& temporaryPath) {
  const auto& l = kLimits;
  std::string allowed;
  for (const std::string_view name : engineCoderNames()) {
    allowed += allowed.empty() ? "{" : ",";
    allowed += name;
  }
  allowed += "}";
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<policymap>
  <policy domain="delegate" rights="none" pattern="*" />
  <policy domain="coder" rights="none" pattern="*" />
  <policy domain="coder" rights="read|write" pattern=")" +
                    allowed + R"(" />
  <policy domain="coder" rights="none" pattern="EPHEMERAL" />
  <policy domain="coder" rights="none" pattern="MVG" />
  <policy domain="coder" rights="none" pattern="MSL" />
  <policy domain="coder" rights="none" pattern="{SVG,MSVG,SVGZ}" />
  <policy domain="path" rights="none" pattern="@*" />
  <policy domain="path" rights="none" pattern="|*" />
)";
  auto resource = [&](const char* name, const std::string& value) {
    xml += "  <policy domain=\"resource\" name=\"" + std::string(name) + "\" value=\"" +
           xmlAttribute(value) + "\"/>\n";
  };
  resource("width", std::to_string(l.maxSide));
  resource("height", std::to_string(l.maxSide));
  resource("area", std::to_string(l.maxArea));
  // Inside the process's memory limit (the worker's budget), the pixel cache keeps to a
  // quarter of it in RAM and half of it mapped; the rest of a large image goes to disk.
  rlimit data{};
  const bool limited = ::getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
  auto within = [&](const char* fixed, rlim_t share) {
    return limited ? std::to_string(std::min<std::uint64_t>(parseSize(fixed), share)) + "B"
                   : std::string(fixed);
  };
  resource("memory", within(l.memory, data.rlim_cur / 4));
  resource("map", within(l.map, data.rlim_cur / 2));
  resource("disk", l.disk);
  resource("list-length", std::to_string(l.listLength));
  if (!temporaryPath.empty()) resource("temporary-path", temporaryPath);
  xml += "</policymap>\n";
  return xml;
}

constexpr const char* kFolderPrefix = "tarnwick-magick-";

std::filesystem::path tempBase() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

// Folders of earlier processes that ended before removing theirs. A live process keeps its
// folder only for the moments its start takes, so anything older is left over.
void removeStaleFolders() {
  constexpr auto kStale = std::chrono::minutes(10);
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tempBase(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
      continue;
    }
    std::error_code timeError;
    const auto written = std::filesystem::last_write_time(it->path(), timeError);
    if (timeError || now - written < kStale) continue;
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}

std::string makePrivateFolder() {
  std::string pattern = (tempBase() / (std::string(kFolderPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    throw EngineError("Failed to start the image engine: cannot create its configuration folder");
  }
  return pattern;
}

constexpr const char* kTemporaryPrefix = "tarnwick-engine-";
constexpr const char* kLockName = ".owner";

// A temporary folder is in use while its owner holds the lock on its lock file; the lock
// goes with the process, however it ends.
void removeEndedTemporaryFolders() {
  constexpr auto kBeingMade = std::chrono::minutes(1);
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tempBase(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kTemporaryPrefix) || it->path().string() == temporaryFolder) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
      continue;
    }
    const int fd = ::open((it->path() / kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      // No lock file: a folder in the making, or one whose making was cut short.
      std::error_code timeError;
      const auto written = std::filesystem::last_write_time(it->path(), timeError);
      if (timeError || now - written < kBeingMade) continue;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;  // its process still runs
    }
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
    if (fd >= 0) ::close(fd);
  }
}

// The folder and its lock, held (the descriptor stays open) for the life of the process.
std::string makeTemporaryFolder() {
  std::string pattern = (tempBase() / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    throw EngineError("Failed to start the image engine: cannot create its temporary folder");
  }
  const std::string lock = pattern + "/" + kLockName;
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    throw EngineError("Failed to start the image engine: cannot lock its temporary folder");
  }
  return pattern;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw EngineError("Failed to start the image engine: cannot write " + path.string());
}

void onFatal(const MagickCore::ExceptionType, const char* reason, const char* description) {
  std::string message = "The image engine stopped: ";
  message += reason ? reason : "fatal error";
  if (description && *description) message += std::string(" (") + description + ")";
  if (fatalHook) fatalHook(message);
  ::_exit(1);
}

// Reads both files into ImageMagick's caches (each is read once, on first use).
void loadConfiguration() {
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  auto release = [](char** list, std::size_t count) {
    if (!list) return;
    for (std::size_t i = 0; i < count; ++i) MagickCore::RelinquishMagickMemory(list[i]);
    MagickCore::RelinquishMagickMemory(list);
  };
  std::size_t logCount = 0, policyCount = 0;
  release(MagickCore::GetLogList("*", &logCount, exception), logCount);
  release(MagickCore::GetPolicyList("*", &policyCount, exception), policyCount);
  MagickCore::DestroyExceptionInfo(exception);
}

// Removes the folder and stops ImageMagick looking for it: once it is gone, anyone could
// create a folder of that name, and files found there must not count as ours.
void dropFolder(const std::string& folder) {
  if (folder.empty()) return;
  if (const char* path = std::getenv("MAGICK_CONFIGURE_PATH"); path && folder == path) {
    ::unsetenv("MAGICK_CONFIGURE_PATH");
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

void ensureEngine() {
  std::lock_guard lock(startMutex);
  if (started) return;
  std::string folder;
  try {
    folder = makePrivateFolder();
    writeFile(std::filesystem::path(folder) / "log.xml", kLogXml);
    if (temporaryFolder.empty()) {
      temporaryFolder = makeTemporaryFolder();
      // A process that ends normally leaves nothing behind; one that is killed leaves the
      // folder to the next start's sweep (or to the host's, for a worker).
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(temporaryFolder, ec);
      });
    }
    writeFile(std::filesystem::path(folder) / "policy.xml", policyXml(temporaryFolder));
    if (::setenv("MAGICK_TEMPORARY_PATH", temporaryFolder.c_str(), 1) != 0) {
      throw EngineError("Failed to start the image engine: cannot set MAGICK_TEMPORARY_PATH");
    }
    if (::setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1) != 0) {
      throw EngineError("Failed to start the image engine: cannot set MAGICK_CONFIGURE_PATH");
    }
    Magick::InitializeMagick(nullptr);
    MagickCore::SetFatalErrorHandler(onFatal);
    loadConfiguration();
    // Load the policy now, while the folder is certain to exist, and check that it took.
    auto allowed = [](const char* coder) {
      return MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain,
                                            MagickCore::ReadPolicyRights, coder) != 0;
    };
    if (allowed("MVG") || allowed("SVG") || allowed("TXT") || !allowed("PNG")) {
      throw EngineError("Failed to start the image engine: its security policy was not loaded");
    }
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetImageRegistry(MagickCore::StringRegistryType, "temporary-path",
                                 temporaryFolder.c_str(), exception);
    MagickCore::DestroyExceptionInfo(exception);
  } catch (const EngineError&) {
    dropFolder(folder);
    throw;
  } catch (const std::exception& e) {
    dropFolder(folder);
    throw EngineError(std::string("Failed to start the image engine: ") + e.what());
  }
  // ImageMagick keeps both files in memory for the life of the process and reads neither
  // again, so the folder goes now: it cannot be left behind by a process that is killed.
  dropFolder(folder);
  configureFolder = folder;
  started = true;
  removeStaleFolders();
  removeEndedTemporaryFolders();
}

bool engineStarted() {
  std::lock_guard lock(startMutex);
  return started;
}

std::string engineLogConfiguration() { return kLogXml; }

std::string enginePolicyConfiguration() {
  std::lock_guard lock(startMutex);
  return policyXml(temporaryFolder);
}

std::string engineTemporaryFolder() {
  std::lock_guard lock(startMutex);
  return temporaryFolder;
}

std::string engineConfigureFolder() {
  std::lock_guard lock(startMutex);
  return configureFolder;
}

void setEngineFatalHook(std::function<void(const std::string& message)> hook) {
  fatalHook = std::move(hook);
}

}  // namespace tarnwick::image
