#include "host/updater/updater_service.h"

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/updater/bundle_location.h"
#include "host/updater/endpoint_url.h"
#include "host/updater/http_client.h"
#include "host/updater/install_update.h"
#include "host/updater/manifest.h"
#include "host/updater/minisign.h"
#include "host/updater/platform.h"
#include "host/updater/semver.h"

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
  fs::path bundle;
  Headers headers;
};

bool isSuccess(long status) { return status >= 200 && status < 300; }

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

Headers headersArg(const json& args) {
  Headers out;
  const auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_object()) throw IpcError("invalid type for `headers`: expected an object");
  for (const auto& [name, value] : it->items()) {
    if (!value.is_string())
      throw IpcError("invalid type for header `" + name + "`: expected a string");
    out[name] = value.get<std::string>();
  }
  return out;
}

class UpdaterService {
 public:
  UpdaterService(UpdaterSettings settings, UpdaterTestOptions test)
      : settings_(std::move(settings)),
        current_(SemVer::parse(settings_.currentVersion)),
        http_("tarnwick-updater/" + settings_.currentVersion, test.extraCaFile),
        mover_(test.privilegedMover
                   ? test.privilegedMover
                   : std::shared_ptr<PrivilegedMover>(makePlatformPrivilegedMover())) {
    requireSecureEndpoints(settings_.endpoints);
  }

  json check(const json& given) {
    const json args = given.is_object() ? given : json::object();
    if (settings_.endpoints.empty()) throw IpcError("Updater does not have any endpoints set.");
    const auto bundle = bundleOfExecutable(settings_.executable);
    if (!bundle) throw IpcError("Failed to determine updater package extract path.");
    const Headers extraHeaders = headersArg(args);
    const std::string target = args.contains("target") && args["target"].is_string()
                                   ? args["target"].get<std::string>()
                                   : platformKey();
    const auto downgrades = args.find("allowDowngrades");
    const bool allowDowngrades =
        downgrades != args.end() && downgrades->is_boolean() && downgrades->get<bool>();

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
            [&](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); });
      } catch (const TransportError& e) {
        lastError = e.what();
        continue;
      }
      if (head.status == 204) return nullptr;
      if (!isSuccess(head.status)) continue;
      json parsed = json::parse(body, nullptr, false);
      if (parsed.is_discarded()) throw IpcError("error decoding response body");
      try {
        manifest = parseReleaseManifest(parsed);
        rawJson = std::move(parsed);
        lastError.reset();
        break;
      } catch (const std::runtime_error& e) {
        lastError = e.what();
      }
    }
    if (lastError) throw IpcError(*lastError);
    if (!manifest) throw IpcError("Could not fetch a valid release JSON from the remote");

    const bool newer =
        allowDowngrades ? manifest->version != current_ : manifest->version > current_;
    if (!newer) return nullptr;
    const ReleaseManifest::Archive* archive;
    try {
      archive = &manifest->archiveFor(target);
    } catch (const std::runtime_error& e) {
      throw IpcError(e.what());
    }

    Headers kept = extraHeaders;
    std::lock_guard lock(mutex_);
    const std::int64_t rid = nextRid_++;
    updates_[rid] = PendingUpdate{archive->url, archive->signature, *bundle, kept};
    json record = {{"rid", rid},
                   {"currentVersion", settings_.currentVersion},
                   {"version", manifest->version.toString()},
                   {"rawJson", *rawJson}};
    if (manifest->pubDate) record["date"] = *manifest->pubDate;
    if (manifest->notes) record["body"] = *manifest->notes;
    return record;
  }

  json downloadAndInstall(const json& given, host::CommandContext& ctx) {
    const json args = given.is_object() ? given : json::object();
    const PendingUpdate update = pendingUpdate(args);
    const auto channel = ctx.channel(args.contains("onEvent") ? args["onEvent"] : json());
    const std::vector<std::uint8_t> bytes = download(update, *channel);
    verify(update, bytes);
    install(update, bytes, ctx);
    return nullptr;
  }

 private:
  PendingUpdate pendingUpdate(const json& args) {
    const auto it = args.find("rid");
    if (it == args.end() || !it->is_number_integer()) throw IpcError("missing field `rid`");
    std::lock_guard lock(mutex_);
    const auto found = updates_.find(it->get<std::int64_t>());
    if (found == updates_.end())
      throw IpcError("resource id " + std::to_string(it->get<std::int64_t>()) + " is invalid");
    return found->second;
  }

  std::vector<std::uint8_t> download(const PendingUpdate& update, host::Channel& channel) {
    Headers headers = update.headers;
    headers["Accept"] = "application/octet-stream";
    std::vector<std::uint8_t> bytes;
    try {
      http_.get(
          update.url, headers,
          [&](const HttpResponseHead& head) {
            if (!isSuccess(head.status))
              throw IpcError("Download request failed with status: " + statusText(head.status));
            json length = head.contentLength ? json(*head.contentLength) : json(nullptr);
            // The announced length is only a hint; a bogus one must not decide the allocation.
            if (head.contentLength && *head.contentLength <= (std::uint64_t{1} << 30))
              bytes.reserve(*head.contentLength);
            channel.send({{"event", "Started"}, {"data", {{"contentLength", length}}}});
            return true;
          },
          [&](std::span<const std::uint8_t> chunk) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            channel.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
          });
    } catch (const TransportError& e) {
      throw IpcError(e.what());
    }
    channel.send({{"event", "Finished"}});
    return bytes;
  }

  void verify(const PendingUpdate& update, const std::vector<std::uint8_t>& bytes) {
    try {
      const std::string keyText = decodeBase64(settings_.publicKey);
      if (!isValidUtf8(keyText))
        throw IpcError(
            "The public key could not be decoded; it must be the contents of the "
            "public key file as a string");
      const auto key = MinisignPublicKey::parse(keyText);
      const std::string signatureText = decodeBase64(update.signature);
      if (!isValidUtf8(signatureText))
        throw IpcError(
            "The signature could not be decoded; it must be the contents of the "
            "signature file as a string");
      const auto signature = MinisignSignature::parse(signatureText);
      verifyMinisign(key, signature, bytes);
    } catch (const IpcError&) {
      throw;
    } catch (const std::exception& e) {
      throw IpcError(e.what());
    }
  }

  void install(const PendingUpdate& update, const std::vector<std::uint8_t>& bytes,
               host::CommandContext& ctx) {
    InstallHooks hooks;
    hooks.replaceWithAdminRights = [this, &ctx](const fs::path& source, const fs::path& target) {
      if (!mover_->needsMainThread()) return mover_->replaceWithAdminRights(source, target);
      bool ok = false;
      ctx.runOnMain([&] { ok = mover_->replaceWithAdminRights(source, target); });
      return ok;
    };
    // Nothing else may touch the bundle while it is being replaced.
    std::lock_guard lock(installMutex_);
    try {
      installUpdate(bytes, update.bundle, hooks);
    } catch (const std::exception& e) {
      throw IpcError(e.what());
    }
  }

  UpdaterSettings settings_;
  SemVer current_;
  HttpClient http_;
  std::shared_ptr<PrivilegedMover> mover_;
  std::mutex mutex_;
  std::int64_t nextRid_ = 1;
  std::map<std::int64_t, PendingUpdate> updates_;
  std::mutex installMutex_;
};

}  // namespace

void registerUpdaterCommands(host::CommandRegistry& registry, UpdaterSettings settings,
                             UpdaterTestOptions test) {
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
