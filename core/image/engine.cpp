#include "core/image/engine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include <unistd.h>

#include <Magick++.h>

namespace tarnwick::image {
namespace {

std::mutex startMutex;
bool started = false;
std::string configureFolder;
std::function<void(const std::string&)> fatalHook;

const char kLogXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<logmap>
  <log events="None"/>
  <log output="None"/>
</logmap>
)";

std::string policyXml() {
  const auto& l = kLimits;
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<policymap>
  <policy domain="coder" rights="none" pattern="EPHEMERAL" />
  <policy domain="coder" rights="none" pattern="MVG" />
  <policy domain="coder" rights="none" pattern="MSL" />
  <policy domain="path" rights="none" pattern="@*" />
  <policy domain="path" rights="none" pattern="|*" />
)";
  auto resource = [&](const char* name, const std::string& value) {
    xml += "  <policy domain=\"resource\" name=\"" + std::string(name) + "\" value=\"" + value +
           "\"/>\n";
  };
  resource("width", std::to_string(l.maxSide));
  resource("height", std::to_string(l.maxSide));
  resource("area", std::to_string(l.maxArea));
  resource("memory", l.memory);
  resource("map", l.map);
  resource("disk", l.disk);
  resource("list-length", l.listLength);
  resource("time", l.time);
  xml += "</policymap>\n";
  return xml;
}

// The folder lives as long as the process: ImageMagick may look for its files again.
struct FolderRemover {
  ~FolderRemover() {
    if (configureFolder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(configureFolder, ec);
  }
} folderRemover;

std::string makePrivateFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tarnwick-magick-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    throw EngineError("Failed to start the image engine: cannot create its configuration folder");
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

}  // namespace

void ensureEngine() {
  std::lock_guard lock(startMutex);
  if (started) return;
  std::string folder;
  try {
    folder = makePrivateFolder();
    writeFile(std::filesystem::path(folder) / "log.xml", kLogXml);
    writeFile(std::filesystem::path(folder) / "policy.xml", policyXml());
    if (::setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1) != 0) {
      throw EngineError("Failed to start the image engine: cannot set MAGICK_CONFIGURE_PATH");
    }
    Magick::InitializeMagick(nullptr);
    MagickCore::SetFatalErrorHandler(onFatal);
    // Load the policy now, while the folder is certain to exist, and check that it took.
    if (MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights,
                                       "MVG")) {
      throw EngineError("Failed to start the image engine: its security policy was not loaded");
    }
  } catch (const EngineError&) {
    if (!folder.empty()) std::filesystem::remove_all(folder);
    throw;
  } catch (const std::exception& e) {
    if (!folder.empty()) std::filesystem::remove_all(folder);
    throw EngineError(std::string("Failed to start the image engine: ") + e.what());
  }
  if (!configureFolder.empty()) std::filesystem::remove_all(configureFolder);
  configureFolder = folder;
  started = true;
}

bool engineStarted() {
  std::lock_guard lock(startMutex);
  return started;
}

std::string engineConfigureFolder() {
  std::lock_guard lock(startMutex);
  return configureFolder;
}

void setEngineFatalHook(std::function<void(const std::string& message)> hook) {
  fatalHook = std::move(hook);
}

}  // namespace tarnwick::image
