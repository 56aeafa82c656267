/*
 * Drives the updater through its two registered commands against a local HTTPS server, real
 * minisign signatures and real bundles on disk. The suite builds keys, archives and signatures
 * once; each test gets its own scratch folder with a runnable 2.0.6 bundle, its own router and a
 * recording mover. A typical test writes a manifest into the served folder, registers the commands
 * for its URL, invokes check and passes the rid on to the install. Refusals are judged by their
 * message and often by comparing a snapshot of the folder before and after.
 */
#include "host/updater/updater_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include "host/updater/bundle_location.h"
#include "host/updater/platform.h"
#include "host/updater/test_support.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpsServer;
using testing::MinisignKeyPair;
using testing::ScratchDir;
using testing::TestRouter;

// Records what the updater asks of the platform's administrator prompt.
class RecordingMover : public PrivilegedMover {
 public:
  int calls = 0;
  // Only counts and answers false; tests that expect an ordinary install, or a refusal ahead of
  // it, check that the count stays 0.
  bool installWithAdminRights(const AdminInstallRequest&) override {
    ++calls;
    return false;
  }
};

// One HTTPS server, two signing keys and two release archives for the whole suite.
class UpdaterServiceTest : public ::testing::Test {
 protected:
  // Everything costly is made once here. Archives must be written before they are signed, since
  // each signature covers the finished file, and tests must leave these shared values alone.
  static void SetUpTestSuite() {
    shared = new ScratchDir("service");
    root = shared->path() / "www";
    fs::create_directories(root);
    key = new MinisignKeyPair(shared->path() / "key");
    otherKey = new MinisignKeyPair(shared->path() / "other-key");
    // The release: a bundle built as 2.0.7, packed the way make-bundle.sh packs it.
    testing::makeBundle(shared->path() / "release/Tarnwick.app", "2.0.7");
    // Sizes run from 200 to 3,199 bytes, about 5.1 MB in 3,000 files, so unpacking and replacing
    // handle a tree of some size. The fill byte wraps every 256 files, but the lengths still make
    // each file different.
    for (int i = 0; i < 3000; ++i)
      testing::writeFile(shared->path() / "release/Tarnwick.app/Contents/Resources/big" /
                             (std::to_string(i) + ".bin"),
                         std::string(200 + i, static_cast<char>(i)));
    testing::run({"tar", "-czf", (root / "release.tar.gz").string(), "-C",
                  (shared->path() / "release").string(), "Tarnwick.app"});
    archiveBytes = testing::readFile(root / "release.tar.gz");
    std::string tampered = archiveBytes;
    // One flipped bit in the middle keeps the length the same, so the download completes normally
    // and only the signature can tell the two files apart.
    tampered[tampered.size() / 2] ^= 0x20;
    testing::writeFile(root / "tampered.tar.gz", tampered);
    signature = testing::base64(key->sign(root / "release.tar.gz"));
    legacySignature = testing::base64(key->sign(root / "release.tar.gz", true));
    otherSignature = testing::base64(otherKey->sign(root / "release.tar.gz"));
    // Signs the very same archive bytes; only the version in the trusted comment differs, so a
    // refusal can come from nothing but that.
    olderSignature = testing::base64(key->sign(root / "release.tar.gz", false, "2.0.5"));
    buildSignature = testing::base64(key->sign(root / "release.tar.gz", false, "2.0.6+1"));
    // Signed archives of bundles the relaunch could not start.
    const std::string plist =
        "<plist><dict><key>CFBundleExecutable</key><string>tarnwick</string></dict></plist>";
    const std::string app = testing::testAppBytes();
    using testing::ArchiveEntry;
    // Each entry fails for one reason: no bundle inside, a shell script as the main program, or a
    // worker whose ELF header names another machine. Everything else in the latter two is well
    // formed, which ties each refusal to a single check.
    const std::pair<const char*, std::vector<ArchiveEntry>> unrunnable[] = {
        {"no-bundle", {{ArchiveEntry::File, "Tarnwick.app/README.txt", "nothing to run"}}},
        {"script",
         {{ArchiveEntry::File, "Tarnwick.app/Contents/Info.plist", plist},
          {ArchiveEntry::File, "Tarnwick.app/Contents/MacOS/tarnwick", "#!/bin/sh\necho hi\n",
           0755},
          {ArchiveEntry::File, "Tarnwick.app/Contents/MacOS/tarnwick-worker", app, 0755}}},
        {"foreign",
         {{ArchiveEntry::File, "Tarnwick.app/Contents/Info.plist", plist},
          {ArchiveEntry::File, "Tarnwick.app/Contents/MacOS/tarnwick", app, 0755},
          {ArchiveEntry::File, "Tarnwick.app/Contents/MacOS/tarnwick-worker",
           testing::elfForAnotherMachine(), 0755}}},
    };
    for (const auto& [name, entries] : unrunnable) {
      const fs::path file = root / (std::string(name) + ".tar.gz");
      testing::writeFile(file, testing::makeTarGz(entries));
      // Correctly signed like the release, so these get past verification and are turned away by
      // the installer.
      unrunnableSignatures[name] = testing::base64(key->sign(file));
    }
    // 3,145,728 bytes of one letter, not an archive: it serves the size and speed tests, which
    // stop before unpacking.
    std::string big(3u << 20, 'x');
    testing::writeFile(root / "big.tar.gz", big);
    bigSignature = testing::base64(key->sign(root / "big.tar.gz"));
    server = new HttpsServer(testing::testCertificates(), root);
  }
  static void TearDownTestSuite() {
    // The server goes first because it serves files out of the scratch folder, which shared
    // removes last.
    delete server;
    delete otherKey;
    delete key;
    delete shared;
  }

  // Fresh for each test, since GoogleTest builds a new fixture object every time. dir must be
  // declared before bundle, whose initialiser uses it.
  ScratchDir dir{"install"};
  fs::path bundle = dir / "Tarnwick.app";
  TestRouter router;
  std::shared_ptr<RecordingMover> mover = std::make_shared<RecordingMover>();
  int manifests = 0;

  void SetUp() override { testing::makeBundle(bundle, "2.0.6"); }

  // A working configuration that tests then bend in one place; the executable lies inside the
  // bundle, because that path is how the updater finds what to replace.
  UpdaterSettings settings(std::vector<std::string> endpoints) {
    UpdaterSettings s;
    s.endpoints = std::move(endpoints);
    s.publicKey = testing::base64(key->publicKeyText());
    s.currentVersion = "2.0.6";
    s.executable = bundle / "Contents/MacOS/tarnwick";
    return s;
  }
  // Builds a whole new service each time, with rids starting at 1 again. Tests call it repeatedly
  // on one router and count on the latest registration answering.
  void registerWith(UpdaterSettings s, bool trustTestCa = true) {
    UpdaterTestOptions test;
    if (trustTestCa) test.extraCaFile = testing::testCertificates().caCert;
    test.privilegedMover = mover;
    registerUpdaterCommands(router, std::move(s), test);
  }
  // Serves a manifest and returns its endpoint URL.
  std::string serve(const json& manifest) {
    const std::string name = "manifest-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             std::to_string(manifests++) + ".json";
    // A JSON string is written as its bare text, without quotes, which is how a test serves a body
    // that is not JSON at all.
    testing::writeFile(root / name,
                       manifest.is_string() ? manifest.get<std::string>() : manifest.dump());
    return server->url("/" + name);
  }
  // An empty sig stands for the genuine 2.0.7 signature, whatever version is offered, so tests can
  // pair a version with a signature that does not name it. The windows-x86_64 entry is there to be
  // ignored.
  json release(const std::string& version, const std::string& file = "release.tar.gz",
               const std::string& sig = "") {
    return {{"version", version},
            {"notes", "Faster PDF merging"},
            {"pub_date", "2026-12-18T09:30:00Z"},
            {"platforms",
             {{platformKey(),
               {{"url", server->url("/" + file)}, {"signature", sig.empty() ? signature : sig}}},
              {"windows-x86_64", {{"url", "https://elsewhere/x.zip"}, {"signature", "x"}}}}}};
  }
  // Stops after the check, unlike installError, and turns a success into a text no real message
  // equals, so a missing failure shows up as a mismatch.
  std::string checkError(const std::vector<std::string>& endpoints) {
    registerWith(settings(endpoints));
    try {
      router.invoke("plugin:updater|check");
    } catch (const host::IpcError& e) {
      return e.what();
    }
    return "(no error)";
  }
  json install(std::int64_t rid, std::int64_t channel = 7) {
    return router.invoke("plugin:updater|download_and_install",
                         {{"rid", rid}, {"onEvent", {{"__channel", channel}}}});
  }
  // The first refusal of check, then download and install.
  std::string installError(const json& manifest, UpdaterSettings s = {}) {
    // A default-made settings object has no executable, which marks the argument as left out. The
    // endpoints are replaced either way, so a caller's own list has no effect.
    if (s.executable.empty()) s = settings({});
    s.endpoints = {serve(manifest)};
    registerWith(s);
    try {
      const json update = router.invoke("plugin:updater|check");
      // Kept apart from `(no error)`, so a test can tell an offer that was declined quietly from
      // one that was installed.
      if (!update.is_object()) return "(no update)";
      install(update.at("rid").get<std::int64_t>());
    } catch (const host::IpcError& e) {
      return e.what();
    }
    return "(no error)";
  }
  std::vector<json> events(std::int64_t channel = 7) {
    return router.channelById(channel)->payloads();
  }
  std::int64_t progressTotal(const std::vector<json>& evs) {
    std::int64_t total = 0;
    for (const auto& e : evs)
      if (e["event"] == "Progress") total += e["data"]["chunkLength"].get<std::int64_t>();
    return total;
  }

  // Plain pointers, so TearDownTestSuite sets the order of destruction instead of leaving it to
  // the end of the process.
  static inline ScratchDir* shared = nullptr;
  static inline fs::path root;
  static inline MinisignKeyPair* key = nullptr;
  static inline MinisignKeyPair* otherKey = nullptr;
  static inline HttpsServer* server = nullptr;
  static inline std::map<std::string, std::string> unrunnableSignatures;
  static inline std::string archiveBytes, signature, legacySignature, otherSignature,
      olderSignature, buildSignature, bigSignature;
};

TEST_F(UpdaterServiceTest, CommandsRunInTheBackground) {
  registerWith(settings({server->url("/status/204")}));
  EXPECT_EQ(router.threadOf("plugin:updater|check"), host::HandlerThread::Background);
  EXPECT_EQ(router.threadOf("plugin:updater|download_and_install"),
            host::HandlerThread::Background);
}

TEST_F(UpdaterServiceTest, NewerVersionGivesAnUpdateRecord) {
  // The leading v is accepted and dropped from the record's version, while rawJson keeps the
  // manifest as it was served.
  for (const char* offered : {"2.0.7", "v2.0.7"}) {
    const json manifest = release(offered);
    registerWith(settings({serve(manifest)}));
    const json update = router.invoke("plugin:updater|check");
    ASSERT_TRUE(update.is_object()) << offered;
    EXPECT_TRUE(update["rid"].is_number_integer());
    EXPECT_EQ(update["currentVersion"], "2.0.6");
    EXPECT_EQ(update["version"], "2.0.7");
    EXPECT_EQ(update["date"], "2026-12-18T09:30:00Z");
    EXPECT_EQ(update["body"], "Faster PDF merging");
    EXPECT_EQ(update["rawJson"], manifest);
  }
  const json last = server->requests().back();
  EXPECT_EQ(last["accept"], "application/json");
  EXPECT_EQ(last["userAgent"], "tarnwick-updater/2.0.6");
}

TEST_F(UpdaterServiceTest, SameOrOlderVersionGivesNull) {
  // None of these counts as newer: a pre-release such as 2.0.6-rc.1 ranks below 2.0.6. The version
  // test comes before the signature test, so the signature naming 2.0.7 plays no part.
  for (const char* offered : {"2.0.6", "v2.0.6", "2.0.5", "2.0.6-rc.1", "1.99.0"}) {
    registerWith(settings({serve(release(offered))}));
    EXPECT_TRUE(router.invoke("plugin:updater|check").is_null()) << offered;
  }
}

TEST_F(UpdaterServiceTest, EndpointsAreTriedInOrder) {
  // 204: no update, and the next endpoint is not asked.
  registerWith(settings({server->url("/status/204"), server->url("/status/299?second")}));
  EXPECT_TRUE(router.invoke("plugin:updater|check").is_null());
  EXPECT_NE(server->requests().back()["path"], "/status/299?second");

  // A failing endpoint, then a working one: its manifest counts and the earlier error is dropped.
  const std::string refused =
      "https://127.0.0.1:" + std::to_string(testing::closedPort()) + "/m.json";
  // The refused connection sets lastError and the 404 does not; 2.0.6 is not newer, so null here
  // shows that the manifest was judged on its own.
  registerWith(settings({server->url("/status/404"), refused, serve(release("2.0.6"))}));
  EXPECT_TRUE(router.invoke("plugin:updater|check").is_null());
  registerWith(settings({refused, serve(release("2.0.7"))}));
  EXPECT_TRUE(router.invoke("plugin:updater|check").is_object());
}

TEST_F(UpdaterServiceTest, UrlVariablesAreFilledIn) {
  // Covers both spellings of a placeholder, plain braces and percent-encoded ones. The 204 ends
  // the check after the request, whose recorded path is all that matters here.
  registerWith(
      settings({server->url("/status/204?t={{target}}&a=%7B%7Barch%7D%7D&v={{current_version}}")}));
  router.invoke("plugin:updater|check");
  EXPECT_EQ(server->requests().back()["path"],
            "/status/204?t=" + targetOsWord() + "&a=" + targetArchWord() + "&v=2.0.6");
}

TEST_F(UpdaterServiceTest, CheckFailuresAreReported) {
  const std::string refused =
      "https://127.0.0.1:" + std::to_string(testing::closedPort()) + "/m.json";
  // The archive addresses and signatures are mere letters, because each case fails while the
  // manifest is parsed or its platform looked up, before either value is examined.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{server->url("/status/404")}, "Could not fetch a valid release JSON from the remote"},
      {{server->url("/status/500"), server->url("/status/404")},
       "Could not fetch a valid release JSON from the remote"},
      {{serve(json("this is not json"))}, "error decoding response body"},
      {{serve(json{{"version", "2.0.7"},
                   {"platforms", {{"plan9-mips", {{"url", "u"}, {"signature", "s"}}}}}})},
       "the platform `" + platformKey() + "` was not found on the response `platforms` object"},
      {{serve(json{
           {"version", "2.0.7"}, {"pub_date", "18 Dec 2026"}, {"url", "u"}, {"signature", "s"}})},
       "invalid value for `pub_date`: input contains invalid characters"},
      {{serve(json{{"version", "2.0.7"}, {"signature", "s"}})},
       "the `url` field was not set on the updater response"},
      {{serve(json{{"version", "2.0.7"}, {"url", "u"}})},
       "the `signature` field was not set on the updater response"},
      {{serve(json{{"url", "u"}, {"signature", "s"}})}, "missing field `version`"},
      {{serve(json{{"version", "two"}, {"url", "u"}, {"signature", "s"}})},
       "unexpected character 't' while parsing major version number"},
      // A bad manifest is remembered while later endpoints give nothing.
      {{serve(json{{"url", "u"}, {"signature", "s"}}), server->url("/status/404")},
       "missing field `version`"},
  };
  for (const auto& [endpoints, message] : cases)
    EXPECT_EQ(checkError(endpoints), message) << endpoints[0];

  const std::string transport = checkError({refused});
  EXPECT_EQ(transport.rfind("error sending request for url (" + refused + ")", 0), 0u) << transport;
}

// Replays, downgrades, plain http and oversize downloads, each refused with the bundle as it
// was.
TEST_F(UpdaterServiceTest, UntrustedOffersAreRefused) {
  // Takes in the whole folder around the bundle, so a download folder left beside it would count
  // as a change too.
  const auto before = testing::snapshotTree(dir.path());
  json httpArchive = release("2.0.7");
  httpArchive["platforms"][platformKey()]["url"] = "http://127.0.0.1:1/release.tar.gz";
  json redirected = release("2.0.7");
  // The address itself is https and passes the check; the redirect to plain http is met only
  // during the download.
  redirected["platforms"][platformKey()]["url"] =
      server->url("/redirect/http://127.0.0.1:1/release.tar.gz");
  UpdaterSettings small = settings({});
  // 1 MiB against a file of 3 MiB. The first big case announces its length and is stopped by that;
  // the unsized one has to be stopped by the count of bytes received.
  small.maxDownloadBytes = 1 << 20;
  json unsizedBig = release("2.0.7", "big.tar.gz", bigSignature);
  unsizedBig["platforms"][platformKey()]["url"] = server->url("/unsized/big.tar.gz");
  const std::tuple<json, UpdaterSettings, std::string> cases[] = {
      {httpArchive, settings({}),
       "The update archive URL must use a secure protocol like `https`: "
       "http://127.0.0.1:1/release.tar.gz"},
      {redirected, settings({}), "insecure address refused for url ("},
      // An older signed release offered under a newer number.
      {release("2.0.7", "release.tar.gz", olderSignature), settings({}),
       "The signed release is version 2.0.5, not the offered 2.0.7"},
      {release("2.0.5", "release.tar.gz", olderSignature), settings({}), "(no update)"},
      // Build metadata does not make a release newer.
      {release("2.0.6+1", "release.tar.gz", buildSignature), settings({}), "(no update)"},
      {release("2.0.7", "big.tar.gz", bigSignature), small,
       "The update is larger than the limit of 1.0 MiB; it was not installed"},
      {unsizedBig, small, "The update is larger than the limit of 1.0 MiB; it was not installed"},
  };
  for (const auto& [manifest, s, message] : cases) {
    const std::string error = installError(manifest, s);
    EXPECT_EQ(error.substr(0, message.size()), message);
    EXPECT_TRUE(testing::snapshotTree(dir.path()) == before) << message;
  }
  // The page cannot widen what is accepted.
  registerWith(settings({serve(release("2.0.5", "release.tar.gz", olderSignature))}));
  // 2.0.5 carries a signature that names it, so null can only come from the version comparison,
  // which takes no notice of allowDowngrades.
  EXPECT_TRUE(
      router
          .invoke("plugin:updater|check", {{"allowDowngrades", true}, {"target", "windows-x86_64"}})
          .is_null());
}

TEST_F(UpdaterServiceTest, ASilentServerEndsTheCheckWithinItsBound) {
  // Accepts the connection and never answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 in the zeroed address, so the kernel picks a free one, and getsockname reads
  // it back for the URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(fd, 4);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  UpdaterSettings s =
      settings({"https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/m.json"});
  // Shorter than the default connect limit of 3,000 ms and total of 8,000 ms, so the test ends
  // quickly. The kernel completes the TCP connection from the listen queue, and the wait is for a
  // TLS reply that does not come.
  s.checkTotalTimeoutMs = 700;
  registerWith(s);
  try {
    router.invoke("plugin:updater|check");
    FAIL();
  } catch (const host::IpcError& e) {
    // Counts as offline for the page.
    EXPECT_EQ(std::string(e.what()).rfind("error sending request for url", 0), 0u) << e.what();
  }
  ::close(fd);
}

TEST_F(UpdaterServiceTest, TlsIsVerified) {
  // Same server and certificate as elsewhere, but its CA is not added to the trusted ones, so the
  // handshake has to fail before the 204 is read.
  registerWith(settings({server->url("/status/204")}), /*trustTestCa=*/false);
  try {
    router.invoke("plugin:updater|check");
    FAIL() << "a certificate of an unknown CA was accepted";
  } catch (const host::IpcError& e) {
    // Named as such, and not taken for being offline.
    EXPECT_EQ(std::string(e.what()).rfind("TLS failure for url", 0), 0u) << e.what();
  }
}

TEST_F(UpdaterServiceTest, SettingsAndBundleAreChecked) {
  EXPECT_EQ(checkError({}), "Updater does not have any endpoints set.");
  UpdaterSettings plain = settings({server->url("/status/204")});
  // A path without the Contents/MacOS folders, as when started from a build tree, gives no bundle
  // to replace.
  plain.executable = dir / "build/tarnwick";
  registerWith(plain);
  try {
    router.invoke("plugin:updater|check");
    FAIL();
  } catch (const host::IpcError& e) {
    EXPECT_STREQ(e.what(), "Failed to determine updater package extract path.");
  }
  try {
    registerWith(settings({"http://127.0.0.1/manifest.json"}));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "The configured updater endpoint must use a secure protocol like `https`.");
  }
}

// A copy a system package installed keeps its files: no request, no install, no clean-up.
TEST_F(UpdaterServiceTest, APackagedCopyLeavesUpdatesToItsPackageManager) {
  testing::writeFile(bundle / kPackageManagerFile, "dpkg\n");
  // Stands for what an interrupted update leaves; the service clears such folders on construction,
  // but not for a packaged copy.
  const fs::path leftover = dir / ".Tarnwick.app.update-abc123";
  fs::create_directories(leftover);
  const std::string endpoint = serve(release("2.0.7"));
  const std::size_t asked = server->requests().size();
  registerWith(settings({endpoint}));
  EXPECT_TRUE(router.invoke("plugin:updater|check").is_null());
  EXPECT_EQ(server->requests().size(), asked);
  EXPECT_TRUE(fs::exists(leftover));

  // Nor does the privileged side, even with a genuine release.
  const auto before = testing::snapshotTree(bundle);
  const fs::path archive = dir / "release.tar.gz";
  testing::writeFile(archive, archiveBytes);
  testing::writeFile(dir / "release.minisig", key->sign(root / "release.tar.gz"));
  std::ostringstream err;
  // runAdminInstall writes its refusal to std::cerr, so the stream is pointed at err for the call.
  // It must be put back before err is destroyed, or later output would go to a dead buffer.
  std::streambuf* const stderrBuffer = std::cerr.rdbuf(err.rdbuf());
  const int status = runAdminInstall(
      {archive.string(), (dir / "release.minisig").string(), "2.0.7"},
      testing::base64(key->publicKeyText()), "2.0.6", bundle / "Contents/MacOS/tarnwick");
  std::cerr.rdbuf(stderrBuffer);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str(), "administrator update failed: this copy is updated by dpkg\n");
  EXPECT_TRUE(testing::snapshotTree(bundle) == before);
}

TEST_F(UpdaterServiceTest, DownloadReportsProgressAndInstalls) {
  for (const bool legacy : {false, true}) {
    // Puts 2.0.6 back for the second round, since the first one left 2.0.7 installed.
    testing::makeBundle(bundle, "2.0.6");
    registerWith(settings(
        {serve(release("2.0.7", "release.tar.gz", legacy ? legacySignature : signature))}));
    const json update = router.invoke("plugin:updater|check");
    const std::int64_t channel = legacy ? 9 : 8;
    EXPECT_TRUE(install(update["rid"].get<std::int64_t>(), channel).is_null());

    const auto evs = events(channel);
    ASSERT_GE(evs.size(), 3u);
    EXPECT_EQ(evs.front(),
              (json{{"event", "Started"}, {"data", {{"contentLength", archiveBytes.size()}}}}));
    EXPECT_EQ(evs.back(), (json{{"event", "Finished"}}));
    EXPECT_EQ(progressTotal(evs), static_cast<std::int64_t>(archiveBytes.size()));
    for (std::size_t i = 1; i + 1 < evs.size(); ++i) EXPECT_EQ(evs[i]["event"], "Progress");
    EXPECT_EQ(server->requests().back()["accept"], "application/octet-stream");
    // Runs the installed program, which proves that the file is executable and sits in a complete
    // bundle, beyond the version text being there.
    EXPECT_EQ(testing::run({(bundle / "Contents/MacOS/tarnwick").string()}), "2.0.7\n");
    EXPECT_EQ(mover->calls, 0);
  }
}

TEST_F(UpdaterServiceTest, DownloadWithoutLengthStillReportsProgress) {
  json manifest = release("2.0.7");
  manifest["platforms"][platformKey()]["url"] = server->url("/unsized/release.tar.gz");
  registerWith(settings({serve(manifest)}));
  const json update = router.invoke("plugin:updater|check");
  install(update["rid"].get<std::int64_t>());
  const auto evs = events();
  ASSERT_GE(evs.size(), 3u);
  // Null, not zero or a missing key, tells the page that the total is unknown.
  EXPECT_EQ(evs.front(), (json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  EXPECT_EQ(progressTotal(evs), static_cast<std::int64_t>(archiveBytes.size()));
  EXPECT_EQ(evs.back(), (json{{"event", "Finished"}}));
  EXPECT_EQ(testing::readFile(bundle / "Contents/Resources/version.txt"), "2.0.7\n");
}

TEST_F(UpdaterServiceTest, BadDownloadsLeaveTheBundleUntouched) {
  const auto before = testing::snapshotTree(dir.path());
  json notThere = release("2.0.7");
  notThere["platforms"][platformKey()]["url"] = server->url("/missing.tar.gz");
  json badBase64 = release("2.0.7");
  // The asterisk is character 42 and stands at offset 3, as the expected message says.
  badBase64["platforms"][platformKey()]["signature"] = "not*base64";
  json notUtf8 = release("2.0.7");
  // 0xFF fits no UTF-8 lead byte, so this decodes as base64 and then fails as text.
  notUtf8["platforms"][platformKey()]["signature"] = testing::base64("\xff\xfe\xfd");
  json notMinisign = release("2.0.7");
  notMinisign["platforms"][platformKey()]["signature"] = testing::base64("hello\nworld\n");
  const std::pair<json, std::string> cases[] = {
      {release("2.0.7", "tampered.tar.gz"), "The signature verification failed"},
      {release("2.0.7", "release.tar.gz", otherSignature),
       "The signature was created with a different key than the one provided"},
      {notThere, "Download request failed with status: 404 Not Found"},
      {badBase64, "Invalid symbol 42, offset 3."},
      {notUtf8,
       "The signature could not be decoded; it must be the contents of the signature file as a "
       "string"},
      {notMinisign, "Invalid encoding in minisign data"},
  };
  for (const auto& [manifest, message] : cases) {
    EXPECT_EQ(installError(manifest), message);
    EXPECT_TRUE(testing::snapshotTree(dir.path()) == before) << message;
  }
  // A tampered archive fails after the whole download was reported.
  router.channelById(7);
  EXPECT_EQ(installError(release("2.0.7", "tampered.tar.gz")), "The signature verification failed");
  EXPECT_EQ(events().back(), (json{{"event", "Finished"}}));
}

// A server that sends nothing, or too little, cannot hold start-up on "Downloading updates".
TEST_F(UpdaterServiceTest, StalledOrSlowDownloadsStop) {
  std::vector<std::string> log;
  std::mutex logMutex;
  setUpdaterLog([&](const std::string& line) {
    std::lock_guard lock(logMutex);
    log.push_back(line);
  });
  const auto before = testing::snapshotTree(dir.path());
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::string path;
    TransferPace pace;
  };
  // Each case leaves one bound able to act. The first sets the minimum rate to 0, which turns that
  // test off; the second allows 10 s without data, longer than the 8 s limit below, so only the
  // rate can end it in time.
  const Case cases[] = {
      {"no bytes after the head", "/stall/big.tar.gz", {milliseconds(1000), 0, milliseconds(0)}},
      // 8 KiB/s, while 64 KiB/s over 1.5 s are required; bytes keep coming all the time.
      {"below the rate",
       "/slow/8192/big.tar.gz",
       {milliseconds(10000), 64 << 10, milliseconds(1500)}},
  };
  for (const auto& c : cases) {
    json manifest = release("2.0.7", "big.tar.gz", bigSignature);
    manifest["platforms"][platformKey()]["url"] = server->url(c.path);
    UpdaterSettings s = settings({});
    s.downloadPace = c.pace;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(installError(manifest, s), "The update download stalled") << c.name;
    // At 8 KiB/s the 3 MiB file would need 384 s, so finishing within 8 s shows the transfer was
    // cut off.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << c.name;
    EXPECT_TRUE(testing::snapshotTree(dir.path()) == before) << c.name;
  }
  // The sink refers to log and logMutex on this stack frame, so it must be gone before the test
  // ends; after this the lines can be read without the lock.
  setUpdaterLog(nullptr);
  for (const auto& e : events()) EXPECT_NE(e["event"], "Finished");
  std::size_t stalled = 0;
  for (const auto& line : log)
    if (line.starts_with("update download: transfer stalled for url (")) ++stalled;
  // One line for each case; the prefix picks out the download's own entry from the general failure
  // line that is logged as well.
  EXPECT_EQ(stalled, 2u);

  // A transfer at full speed goes through the same bounds.
  UpdaterSettings tight = settings({});
  tight.downloadPace = {milliseconds(1000), 64 << 10, milliseconds(200)};
  EXPECT_EQ(installError(release("2.0.7"), tight), "(no error)");
  EXPECT_EQ(testing::run({(bundle / "Contents/MacOS/tarnwick").string()}), "2.0.7\n");
}

TEST_F(UpdaterServiceTest, SignedArchivesThatCannotRunAreRefused) {
  const auto before = testing::snapshotTree(dir.path());
  const std::pair<const char*, std::string> cases[] = {
      {"no-bundle", "it holds no Contents/Info.plist"},
      {"script", "its Contents/MacOS/tarnwick is not an ELF executable"},
      {"foreign", "its Contents/MacOS/tarnwick-worker is built for another kind of computer"},
  };
  for (const auto& [name, why] : cases) {
    const std::string file = std::string(name) + ".tar.gz";
    EXPECT_EQ(installError(release("2.0.7", file, unrunnableSignatures.at(name))),
              "The update was refused: " + why + "; the installed program was left as it was");
    EXPECT_TRUE(testing::snapshotTree(dir.path()) == before) << name;
  }
  EXPECT_EQ(mover->calls, 0);
}

// The page's `headers` can neither add request lines nor change where the request goes.
TEST_F(UpdaterServiceTest, PageHeadersAreCheckedBeforeAnyRequest) {
  const auto before = testing::snapshotTree(dir.path());
  const std::string endpoint = serve(release("2.0.7"));
  // Covers bad values, names the page may not set, and wrong JSON types. The explicit length of 3
  // keeps the NUL in the second value, where a plain literal would end before it; line breaks in a
  // refused name come back escaped.
  const std::pair<json, std::string> refused[] = {
      {{{"Accept-Language", "en\r\nHost: evil.example"}},
       "The update check header `Accept-Language` holds a line break, NUL or another character "
       "that is not visible ASCII"},
      {{{"Accept-Language", std::string("en\0x", 3)}},
       "The update check header `Accept-Language` holds a line break, NUL or another character "
       "that is not visible ASCII"},
      {{{"X-Trace\r\nHost", "evil.example"}},
       "The update check does not take the header `X-Trace\\x0d\\x0aHost` from the page"},
      {{{"Host", "evil.example"}},
       "The update check does not take the header `Host` from the page"},
      {{{"connection", "close"}},
       "The update check does not take the header `connection` from the page"},
      {{{"Accept-Language", 7}}, "invalid type for header `Accept-Language`: expected a string"},
      {json::array({"Host"}), "invalid type for `headers`: expected an object"},
  };
  for (const auto& [headers, message] : refused) {
    registerWith(settings({endpoint}));
    const std::size_t asked = server->requests().size();
    try {
      router.invoke("plugin:updater|check", {{"headers", headers}});
      ADD_FAILURE() << message;
    } catch (const host::IpcError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(server->requests().size(), asked) << message;
  }
  EXPECT_TRUE(testing::snapshotTree(dir.path()) == before);

  // The one it takes reaches the server with the check and the download, and nothing else
  // changes.
  registerWith(settings({endpoint}));
  const json update = router.invoke("plugin:updater|check",
                                    {{"headers", {{"accept-language", "de-CH, en;q=0.5"}}}});
  ASSERT_TRUE(update.is_object());
  install(update["rid"].get<std::int64_t>());
  const auto requests = server->requests();
  // The last two requests are the manifest and then the archive, so both must carry the header the
  // page gave.
  for (const auto& r : {requests[requests.size() - 2], requests.back()}) {
    EXPECT_EQ(r["acceptLanguage"], "de-CH, en;q=0.5");
    EXPECT_EQ(r["host"], "127.0.0.1:" + std::to_string(server->port()));
  }
}

TEST_F(UpdaterServiceTest, PublicKeyProblemsAreReported) {
  UpdaterSettings s = settings({});
  // The percent sign is character 37. The key is decoded only when a newer release's signature is
  // checked, so the manifest has to offer 2.0.7 for the message to appear.
  s.publicKey = "%%%";
  EXPECT_EQ(installError(release("2.0.7"), s), "Invalid symbol 37, offset 0.");
}

TEST_F(UpdaterServiceTest, UnknownUpdateIsRefused) {
  registerWith(settings({server->url("/status/204")}));
  try {
    // Rids count up from 1 and no check ran, so this one was not issued; the refusal comes before
    // any request or download.
    install(424242);
    FAIL();
  } catch (const host::IpcError& e) {
    EXPECT_STREQ(e.what(), "resource id 424242 is invalid");
  }
}

}  // namespace
}  // namespace tarnwick::updater
