/*
 * Serves two page commands from one UpdaterService object that both handlers share. A check walks
 * the endpoints to the first usable manifest, compares versions, tests the signed trusted comment
 * and files what it found under a numeric rid. The install command takes that rid, copies the
 * record and runs download, verify and install in that order, so the address and signature come
 * from the stored record and not from the page. One mutex guards the table of found updates,
 * another lets one bundle replacement run at a time, and a third guards the log sink.
 */
#include "host/updater/updater_service.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/updater/bundle_location.h"
#include "host/updater/download_folder.h"
#include "host/updater/endpoint_url.h"
#include "host/updater/http_client.h"
#include "host/updater/install_update.h"
#include "host/updater/manifest.h"
#include "host/updater/minisign.h"
#include "host/updater/page_headers.h"
#include "host/updater/platform.h"
#include "host/updater/semver.h"
#include "host/updater/signed_release.h"
#include "host/updater/unique_fd.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;
using host::IpcError;
using nlohmann::json;

using Headers = std::map<std::string, std::string>;

// What a successful check found; kept by rid until the program ends.
struct PendingUpdate {
  std::string url;
  std::string signature;
  SemVer version;  // the manifest's, which the signature must name
  fs::path bundle;
  Headers headers;
};

std::mutex logMutex;
std::function<void(const std::string&)>& logSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// The sink runs with logMutex held, which keeps lines whole and in sequence across threads, but a
// sink that logs or calls setUpdaterLog itself would lock the same mutex twice.
void logLine(const std::string& line) {
  std::lock_guard lock(logMutex);
  if (logSink())
    logSink()(line);
  else
    std::cerr << line << std::endl;
}

bool isHttpsUrl(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// Works in tenths with whole numbers and rounds to the nearest one by adding half of 2^20 before
// the shift: 1,500,000 bytes give 15,524,288 >> 20 = 14, printed as `1.4 MiB`.
std::string mebibytes(std::uint64_t bytes) {
  const auto tenths = (bytes * 10 + (1 << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

bool isSuccess(long status) { return status >= 200 && status < 300; }

// Takes the number of continuation bytes from the lead byte's top bits and wants each of them to
// start with binary 10. For 0xE2 0x82 0xAC, n is 2 and i moves on by 3; an empty string passes.
bool isValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (c < 0x80)
      n = 0;
    else if ((c >> 5) == 0x6)
      n = 1;
    else if ((c >> 4) == 0xe)
      n = 2;
    else if ((c >> 3) == 0x1e)
      n = 3;
    else
      return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n + 1;
  }
  return true;
}

class UpdaterService {
 public:
  // Members are initialised in their declaration order, so settings_ must stay ahead of current_
  // and http_, which read from it after the argument was moved away.
  UpdaterService(UpdaterSettings settings, UpdaterTestOptions test)
      : settings_(std::move(settings)),
        current_(SemVer::parse(settings_.currentVersion)),
        http_("tarnwick-updater/" + settings_.currentVersion, test.extraCaFile),
        mover_(test.privilegedMover
                   ? test.privilegedMover
                   : std::shared_ptr<PrivilegedMover>(makePlatformPrivilegedMover())) {
    requireSecureEndpoints(settings_.endpoints);
    afterExchange_ = test.afterExchange;
    // What an interrupted earlier update left beside the bundle.
    if (const auto bundle = bundleOfExecutable(settings_.executable);
        bundle && !bundlePackageManager(*bundle)) {
      removeLeftoverUpdateFolders(*bundle);
      removeLeftoverTemporaryDownloads();
    }
  }

  // Returns null when there is nothing to offer, a record when there is, and throws otherwise. The
  // lock is taken only to store the result, so slow endpoints do not block an install that looks
  // up an earlier rid.
  json check(const json& given) {
    const json args = given.is_object() ? given : json::object();
    if (settings_.endpoints.empty()) throw IpcError("Updater does not have any endpoints set.");
    const auto bundle = bundleOfExecutable(settings_.executable);
    if (!bundle) throw IpcError("Failed to determine updater package extract path.");
    if (const auto manager = bundlePackageManager(*bundle)) {
      logLine("update check: off, this copy is updated by " + *manager);
      return nullptr;
    }
    Headers extraHeaders;
    try {
      extraHeaders = pageHeaders(args);
    } catch (const std::invalid_argument& e) {
      throw failure(e.what());
    }
    // `target` and `allowDowngrades` are not taken from the page: this build installs only
    // newer releases of its own platform.
    const std::string target = platformKey();

    std::optional<std::string> lastError;
    std::optional<json> rawJson;
    std::optional<ReleaseManifest> manifest;
    for (const auto& endpoint : settings_.endpoints) {
      const std::string url = substituteUrlVariables(endpoint, settings_.currentVersion,
                                                     targetOsWord(), targetArchWord());
      Headers headers = extraHeaders;
      headers["Accept"] = "application/json";
      std::string body;
      HttpResponseHead head;
      try {
        head = http_.get(
            url, headers,
            [](const HttpResponseHead& h) { return isSuccess(h.status) && h.status != 204; },
            [&](std::span<const std::uint8_t> chunk) {
              if (body.size() + chunk.size() > kMaxManifestBytes)
                throw IpcError("The update manifest is larger than " +
                               std::to_string(kMaxManifestBytes) + " bytes");
              body.append(chunk.begin(), chunk.end());
            },
            RequestLimits{settings_.checkConnectTimeoutMs, settings_.checkTotalTimeoutMs, {}});
      } catch (const TransportError& e) {
        // TLS failures and refused redirects carry their own text, not the offline one.
        logLine(std::string("update check: ") + e.what());
        lastError = e.what();
        continue;
      }
      // A 204 is a final answer: it returns at once, even when an earlier endpoint failed and left
      // its message in lastError.
      if (head.status == 204) return nullptr;
      if (!isSuccess(head.status)) continue;
      json parsed = json::parse(body, nullptr, false);
      // A body that is not JSON ends the whole check, while JSON with unusable fields only sets
      // lastError and lets the next endpoint try.
      if (parsed.is_discarded()) throw IpcError("error decoding response body");
      try {
        manifest = parseReleaseManifest(parsed);
        rawJson = std::move(parsed);
        // Without this reset an earlier endpoint's failure would be thrown below although a good
        // manifest was found.
        lastError.reset();
        break;
      } catch (const std::runtime_error& e) {
        lastError = e.what();
      }
    }
    if (lastError) throw IpcError(*lastError);
    if (!manifest) throw IpcError("Could not fetch a valid release JSON from the remote");

    // Build metadata never makes a release newer.
    if (comparePrecedence(manifest->version, current_) <= 0) return nullptr;
    // Looked up only after the version test, so a manifest that is not newer gives null even when
    // it lacks this platform.
    const ReleaseManifest::Archive* archive;
    try {
      archive = &manifest->archiveFor(target);
    } catch (const std::runtime_error& e) {
      throw IpcError(e.what());
    }
    if (!isHttpsUrl(archive->url))
      throw failure("The update archive URL must use a secure protocol like `https`: " +
                    archive->url);
    // The trusted comment is signed on its own: a replayed older release is refused here,
    // before anything is downloaded.
    try {
      const auto signature = MinisignSignature::parse(signatureText(archive->signature));
      verifyTrustedComment(publicKey(), signature);
      requireSignedVersion(signature, manifest->version, current_);
    } catch (const IpcError& e) {
      throw failure(e.what());
    } catch (const std::exception& e) {
      throw failure(e.what());
    }

    Headers kept = extraHeaders;
    std::lock_guard lock(mutex_);
    // Numbers start at 1 and are not reused, and entries are not erased, so a page can try the
    // same rid again after a failed install.
    const std::int64_t rid = nextRid_++;
    updates_[rid] =
        PendingUpdate{archive->url, archive->signature, manifest->version, *bundle, kept};
    json record = {{"rid", rid},
                   {"currentVersion", settings_.currentVersion},
                   {"version", manifest->version.toString()},
                   {"rawJson", *rawJson}};
    if (manifest->pubDate) record["date"] = *manifest->pubDate;
    if (manifest->notes) record["body"] = *manifest->notes;
    return record;
  }

  // Each stage throws to stop the ones after it, so nothing is installed unless the whole file has
  // been verified. The folder lives inside the try block, which means it is already destroyed when
  // the handler logs the failure.
  json downloadAndInstall(const json& given, host::CommandContext& ctx) {
    const json args = given.is_object() ? given : json::object();
    const PendingUpdate update = pendingUpdate(args);
    const auto channel = ctx.channel(args.contains("onEvent") ? args["onEvent"] : json());
    try {
      // On disk from the first byte; gone again however this ends.
      std::optional<DownloadFolder> folder;
      try {
        folder.emplace(update.bundle);
      } catch (const std::exception& e) {
        throw IpcError(e.what());
      }
      download(update, folder->archive(), *channel);
      verify(update, folder->archive());
      install(update, folder->archive(), ctx);
    } catch (const IpcError& e) {
      logLine(std::string("update install failed: ") + e.what());
      throw;
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kMaxManifestBytes = 1 << 20;

  static IpcError failure(const std::string& text) {
    logLine("update check failed: " + text);
    return IpcError(text);
  }

  // Decoded at each use, not at registration, so a malformed key first shows when a check has a
  // newer release to verify.
  MinisignPublicKey publicKey() const {
    const std::string keyText = decodeBase64(settings_.publicKey);
    if (!isValidUtf8(keyText))
      throw IpcError(
          "The public key could not be decoded; it must be the contents of the "
          "public key file as a string");
    return MinisignPublicKey::parse(keyText);
  }

  static std::string signatureText(const std::string& base64) {
    const std::string text = decodeBase64(base64);
    if (!isValidUtf8(text))
      throw IpcError(
          "The signature could not be decoded; it must be the contents of the "
          "signature file as a string");
    return text;
  }

  // Hands out a copy, so the lock ends here and a long download does not depend on the map entry.
  // A rid that is absent or not an integer is refused before the map is searched.
  PendingUpdate pendingUpdate(const json& args) {
    const auto it = args.find("rid");
    if (it == args.end() || !it->is_number_integer()) throw IpcError("missing field `rid`");
    std::lock_guard lock(mutex_);
    const auto found = updates_.find(it->get<std::int64_t>());
    if (found == updates_.end())
      throw IpcError("resource id " + std::to_string(it->get<std::int64_t>()) + " is invalid");
    return found->second;
  }

  // The cap is tested twice: an announced length over it stops the transfer before Started is
  // sent, and the running total catches a server that announces none. With a 1 MiB cap, 1,048,576
  // bytes pass and one more is refused.
  void download(const PendingUpdate& update, const fs::path& file, host::Channel& channel) {
    Headers headers = update.headers;
    headers["Accept"] = "application/octet-stream";
    const std::uint64_t cap = settings_.maxDownloadBytes;
    const auto tooLarge = [cap] {
      return IpcError("The update is larger than the limit of " + mebibytes(cap) +
                      "; it was not installed");
    };
    try {
      ArchiveWriter out(file);
      http_.get(
          update.url, headers,
          [&](const HttpResponseHead& head) {
            if (!isSuccess(head.status))
              throw IpcError("Download request failed with status: " + statusText(head.status));
            if (head.contentLength && *head.contentLength > cap) throw tooLarge();
            json length = head.contentLength ? json(*head.contentLength) : json(nullptr);
            channel.send({{"event", "Started"}, {"data", {{"contentLength", length}}}});
            return true;
          },
          [&](std::span<const std::uint8_t> chunk) {
            if (out.size() + chunk.size() > cap) throw tooLarge();
            out.write(chunk);
            channel.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
          },
          RequestLimits{settings_.checkConnectTimeoutMs, 0, settings_.downloadPace});
      out.close();
    } catch (const TransferStalled& e) {
      logLine(std::string("update download: ") + e.what());
      throw IpcError(kDownloadStalled);
    } catch (const TransportError& e) {
      throw IpcError(e.what());
    } catch (const IpcError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw IpcError(e.what());  // the disk
    }
    // Means only that the bytes arrived; the signature is still to be checked, and a bad one fails
    // after this event.
    channel.send({{"event", "Finished"}});
  }

  // Checks the bytes on disk instead of the stream, through one descriptor opened with O_NOFOLLOW
  // so that a symbolic link in the file's place fails to open. The version is compared again with
  // the one the check stored.
  void verify(const PendingUpdate& update, const fs::path& file) {
    try {
      const auto key = publicKey();
      const auto signature = MinisignSignature::parse(signatureText(update.signature));
      const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) throw IpcError("cannot read the update download " + file.string());
      verifyMinisignFile(key, signature, fd.get());
      requireSignedVersion(signature, update.version, current_);
    } catch (const IpcError&) {
      throw;
    } catch (const std::exception& e) {
      throw IpcError(e.what());
    }
  }

  void install(const PendingUpdate& update, const fs::path& archive, host::CommandContext& ctx) {
    InstallHooks hooks;
    hooks.afterExchange = afterExchange_;
    hooks.installWithAdminRights = [&]() {
      // The privileged side copies the archive and verifies it itself.
      const fs::path signature = archive.parent_path() / "update.tar.gz.minisig";
      writeBytes(signature, signatureText(update.signature));
      const AdminInstallRequest request{
          settings_.executable, archive, signature, update.version.toString(),
          settings_.programEnvironment ? settings_.programEnvironment()
                                       : std::vector<std::string>{}};
      if (!mover_->needsMainThread()) return mover_->installWithAdminRights(request);
      // Read right after runOnMain returns, so this needs a runOnMain that waits for the function
      // to finish; one that merely queued it would write to a dead variable.
      bool ok = false;
      ctx.runOnMain([&] { ok = mover_->installWithAdminRights(request); });
      return ok;
    };
    // Nothing else may touch the bundle while it is being replaced.
    std::lock_guard lock(installMutex_);
    try {
      installUpdate(archive, update.bundle, hooks);
    } catch (const std::exception& e) {
      throw IpcError(e.what());
    }
  }

  static void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush pushes buffered bytes out, so a full disk is noticed here and not lost in the
    // destructor.
    if (!out.flush()) throw IpcError("cannot write " + path.string());
  }

  UpdaterSettings settings_;
  SemVer current_;
  HttpClient http_;
  std::shared_ptr<PrivilegedMover> mover_;
  std::mutex mutex_;
  std::int64_t nextRid_ = 1;
  std::map<std::int64_t, PendingUpdate> updates_;
  std::mutex installMutex_;
  std::function<void()> afterExchange_;
};

}  // namespace

void setUpdaterLog(std::function<void(const std::string&)> log) {
  // Waits for a line being delivered, so once this returns the previous sink is no longer running
  // and what it captured may be destroyed.
  std::lock_guard lock(logMutex);
  logSink() = std::move(log);
}

void registerUpdaterCommands(host::CommandRegistry& registry, UpdaterSettings settings,
                             UpdaterTestOptions test) {
  // Both handlers hold the same service, because a rid from a check means something only to the
  // object that issued it. It is built before the first add, so settings that throw register no
  // command.
  auto service = std::make_shared<UpdaterService>(std::move(settings), std::move(test));
  registry.add("plugin:updater|check", host::HandlerThread::Background,
               [service](const host::IpcRequest& request, host::CommandContext&) {
                 return service->check(request.args);
               });
  registry.add("plugin:updater|download_and_install", host::HandlerThread::Background,
               [service](const host::IpcRequest& request, host::CommandContext& ctx) {
                 return service->downloadAndInstall(request.args, ctx);
               });
}

}  // namespace tarnwick::updater
