/*
 * Runs the installer against a scratch Applications folder that holds a 2.0.6 bundle, with release
 * archives built in memory. Success is judged by the contents of the bundle and by nothing else
 * lying beside it. Refusals are judged by comparing a snapshot of the folder taken before the call
 * with one taken after. The folder move and the administrator side are called directly, and their
 * tests skip themselves where /dev/shm or root rights are absent.
 */
#include "host/updater/install_update.h"

#include <unistd.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "host/updater/extract_archive.h"
#include "host/updater/privileged_mover.h"
#include "host/updater/test_support.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::makeTarGz;
using testing::snapshotTree;

// The archive helpers return strings while the installer takes a span of bytes. The returned
// vector is a temporary that lives until the end of the full expression, so it can be passed
// inline to a call but a span of it must not be kept.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Incompressible, so that a cut archive is cut inside an entry.
std::string noise(std::size_t n) {
  std::string out(n, '\0');
  // Xorshift generator with a fixed seed, so each run gets the same bytes. The seed must not be
  // zero: shifts and xors of zero stay zero, and the output would compress to almost nothing.
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// A release archive of the kind make-bundle.sh produces, under any top folder name.
std::string releaseArchive(const std::string& top, const std::string& version) {
  // The two 70000-byte files hold identical bytes, yet the second does not shrink either, because
  // deflate looks back only 32 KiB. The link `current` points at `deep/er`, so `current/data.bin`
  // reads the first of them.
  return makeTarGz({
      {ArchiveEntry::Dir, top + "/", "", 0755},
      {ArchiveEntry::Dir, top + "/Contents/", "", 0755},
      {ArchiveEntry::File, top + "/Contents/Info.plist", "<plist>" + version + "</plist>", 0644},
      // Parents of this entry are not listed: they must be created.
      {ArchiveEntry::File, top + "/Contents/MacOS/tarnwick", "#!/bin/sh\necho " + version + "\n",
       0755},
      {ArchiveEntry::File, top + "/Contents/Resources/deep/er/data.bin", noise(70000), 0644},
      {ArchiveEntry::Symlink, top + "/Contents/Resources/current", "deep/er", 0777},
      {ArchiveEntry::File, top + "/Contents/Resources/copy.bin", noise(70000), 0644},
  });
}

// Gives each test its own scratch folder with an installed bundle. The members are initialised in
// the order they are declared, and each path is built from the one before it, so the order must
// stay.
class UpdaterInstallTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir{"install"};
  fs::path apps = dir / "Applications";
  fs::path bundle = apps / "Tarnwick.app";
  void SetUp() override { testing::makeBundle(bundle, "2.0.6"); }

  // Nothing but the bundle is left in its folder (no temporary folders).
  void expectOnlyBundleIn(const fs::path& folder) {
    // Compares the whole listing instead of looking for known temporary names. The iterator also
    // returns names that start with a dot, so a forgotten hidden folder fails the check.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tarnwick.app"});
  }
};

TEST_F(UpdaterInstallTest, ReplacesContentsAndKeepsPathAndName) {
  // The release archive has no such file. If the update merged into the old bundle instead of
  // replacing it, this file would survive.
  testing::writeFile(bundle / "Contents/Resources/obsolete.txt", "old");
  // The archive's top folder is named differently from the installed bundle, which shows that the
  // installed name wins.
  installUpdate(bytesOf(releaseArchive("Renamed-2.0.7.app", "2.0.7")), bundle, {});

  EXPECT_EQ(testing::readFile(bundle / "Contents/MacOS/tarnwick"), "#!/bin/sh\necho 2.0.7\n");
  EXPECT_EQ(testing::readFile(bundle / "Contents/Info.plist"), "<plist>2.0.7</plist>");
  EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/obsolete.txt"));
  EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/version.txt"));
  EXPECT_EQ(fs::read_symlink(bundle / "Contents/Resources/current"), "deep/er");
  // Reads through the unpacked link, so this covers both the link target and the file behind it.
  EXPECT_EQ(testing::readFile(bundle / "Contents/Resources/current/data.bin").size(), 70000u);
  EXPECT_EQ(testing::readFile(bundle / "Contents/Resources/copy.bin").size(), 70000u);
  EXPECT_NE(fs::status(bundle / "Contents/MacOS/tarnwick").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  // The bundle folder itself keeps the installed one's permissions.
  EXPECT_EQ(fs::status(bundle).permissions(), fs::perms(0755));
  EXPECT_EQ(testing::run({(bundle / "Contents/MacOS/tarnwick").string()}), "2.0.7\n");
  expectOnlyBundleIn(apps);
}

TEST_F(UpdaterInstallTest, UnsafeOrBrokenArchivesLeaveTheBundleAlone) {
  const std::string ok = "Tarnwick.app/Contents/MacOS/tarnwick";
  // Entries that start with `ok` show that a bad entry found after a good one still leaves the
  // bundle unchanged. In the symlink chain, `here/..` looks like the bundle folder when read as
  // text, but `here` leads to the bundle itself, so following it and then `..` ends outside. Two
  // cases stay wholly inside the bundle and are still refused: writing through the link `via`, and
  // a hard link to an entry of the same archive.
  const std::pair<const char*, std::vector<ArchiveEntry>> cases[] = {
      {"parent escape",
       {{ArchiveEntry::File, ok, "new"}, {ArchiveEntry::File, "Tarnwick.app/../../evil", "x"}}},
      {"dot-dot first", {{ArchiveEntry::File, "../evil", "x"}}},
      {"absolute", {{ArchiveEntry::File, ok, "new"}, {ArchiveEntry::File, "/tmp/evil", "x"}}},
      {"absolute symlink", {{ArchiveEntry::Symlink, "Tarnwick.app/Contents/etc", "/etc"}}},
      {"relative symlink out",
       {{ArchiveEntry::Symlink, "Tarnwick.app/Contents/up", "../../../evil"}}},
      {"symlink chain out",
       {{ArchiveEntry::Symlink, "Tarnwick.app/here", "."},
        {ArchiveEntry::Symlink, "Tarnwick.app/out", "here/.."}}},
      {"write through symlink",
       {{ArchiveEntry::Dir, "Tarnwick.app/real/", "", 0755},
        {ArchiveEntry::Symlink, "Tarnwick.app/via", "real"},
        {ArchiveEntry::File, "Tarnwick.app/via/file", "x"}}},
      {"hard link out", {{ArchiveEntry::Hardlink, "Tarnwick.app/passwd", "/etc/passwd"}}},
      {"hard link dot-dot",
       {{ArchiveEntry::Hardlink, "Tarnwick.app/passwd", "Tarnwick.app/../../x"}}},
      {"hard link inside",
       {{ArchiveEntry::File, ok, "new"}, {ArchiveEntry::Hardlink, "Tarnwick.app/copy", ok}}},
      {"fifo", {{ArchiveEntry::File, ok, "new"}, {ArchiveEntry::Fifo, "Tarnwick.app/pipe", ""}}},
      {"device", {{ArchiveEntry::CharDevice, "Tarnwick.app/Contents/null", ""}}},
  };
  // Taken of the parent folder, not just the bundle, so that a temporary folder left behind counts
  // as a change too.
  const auto before = snapshotTree(apps);
  for (const auto& [name, entries] : cases) {
    EXPECT_ANY_THROW(installUpdate(bytesOf(makeTarGz(entries)), bundle, {})) << name;
    EXPECT_TRUE(snapshotTree(apps) == before) << name;
    // The snapshot covers only the Applications folder; this looks one level higher.
    EXPECT_FALSE(fs::exists(dir / "evil")) << name;
  }
  std::string truncated = releaseArchive("Tarnwick.app", "2.0.7");
  // Half of the file still begins as a proper gzip stream and fails only part way through, while
  // the other broken input fails from its first bytes.
  truncated.resize(truncated.size() / 2);
  for (const std::string& broken : {truncated, std::string("not an archive at all")}) {
    EXPECT_ANY_THROW(installUpdate(bytesOf(broken), bundle, {}));
    EXPECT_TRUE(snapshotTree(apps) == before);
  }
  expectOnlyBundleIn(apps);
}

TEST_F(UpdaterInstallTest, RefusalNamesTheEntry) {
  try {
    extractUpdateArchive(bytesOf(makeTarGz({{ArchiveEntry::Symlink, "X.app/l", "/etc"}})),
                         dir.path());
    // Reached only when the extraction did not throw.
    FAIL();
  } catch (const UnsafeArchiveEntry& e) {
    EXPECT_STREQ(e.what(),
                 "The update archive was refused: the entry `X.app/l` is a symbolic link to an "
                 "absolute path");
  }
}

TEST_F(UpdaterInstallTest, InterruptedSwapLeavesABundleAndTheNextStartCleansUp) {
  // Ended right after the exchange: the new bundle is complete at its path, the old one
  // lies beside it until the next start removes it.
  struct Stop {};
  InstallHooks hooks;
  // Stop does not derive from std::exception, so it cannot be mistaken for an error of the
  // installer. Throwing it here ends the update between the exchange and the normal removal of the
  // old bundle.
  hooks.afterExchange = [] { throw Stop{}; };
  EXPECT_THROW(installUpdate(bytesOf(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks),
               Stop);
  EXPECT_EQ(testing::run({(bundle / "Contents/MacOS/tarnwick").string()}), "2.0.7\n");
  // The scope's clean-up ran; leave a leftover the way a killed process would.
  fs::create_directories(apps / ".Tarnwick.app.update-abc123/Contents");
  // The name fits the leftover pattern, so the link has to go, while its target, the root folder,
  // has to stay.
  fs::create_directory_symlink("/", apps / ".Tarnwick.app.backup-link");
  // Belongs to another bundle: its name does not begin with `.Tarnwick.app.`, so the clean-up must
  // keep it.
  fs::create_directories(apps / ".Other.app.update-x");
  removeLeftoverUpdateFolders(bundle);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(apps)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".Other.app.update-x", "Tarnwick.app"}));
  EXPECT_TRUE(fs::exists("/etc")) << "links are removed, never followed";
}

TEST_F(UpdaterInstallTest, MoveAcrossFileSystemsCopiesTheTree) {
  // /dev/shm is a different file system from the test folder on most machines.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP();
  testing::ScratchDir other("xdev");
  const fs::path shm = fs::path("/dev/shm") / other.path().filename();
  fs::create_directories(shm);
  // Must be taken before the move, since the source is gone afterwards.
  const auto before = snapshotTree(bundle);
  moveFolder(bundle, shm / "moved.app");
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_EQ(snapshotTree(shm / "moved.app"), before);
  // This folder lies outside both scratch folders, so it is removed by hand. The checks above are
  // EXPECT, not ASSERT, so a mismatch does not skip this line.
  fs::remove_all(shm);
}

TEST_F(UpdaterInstallTest, UnwritableFolderAsksForAdministratorRights) {
  int calls = 0;
  bool agree = false;
  InstallHooks hooks;
  // Captures by reference, so setting `agree` later changes the answer of the hook already stored.
  hooks.installWithAdminRights = [&] {
    ++calls;
    return agree;
  };
  const auto before = snapshotTree(apps);
  fs::permissions(apps, fs::perms(0555));
  {
    // Root may write to a 0555 folder regardless of its mode, so the calls that need a refusal
    // stay inside the scope of this object.
    testing::WithoutPermissionOverride asUser;
    try {
      installUpdate(bytesOf(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to move the new app into place");
    }
    agree = true;
    // With the hook answering true, the call has to return without throwing.
    installUpdate(bytesOf(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks);
  }
  // Write permission has to come back before the scratch folder can be emptied.
  fs::permissions(apps, fs::perms(0755));
  EXPECT_EQ(calls, 2);
  // The hook here only counts and answers, so an unchanged folder shows that installUpdate did not
  // write to it by itself.
  EXPECT_TRUE(snapshotTree(apps) == before) << "the privileged side does the installing";
}

// The privileged side verifies the archive itself and installs a root-owned copy.
TEST_F(UpdaterInstallTest, AdministratorSideVerifiesAndInstallsARootOwnedCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::MinisignKeyPair key(dir / "key");
  const fs::path archive = dir / "release.tar.gz";
  testing::writeFile(archive, releaseArchive("Tarnwick.app", "2.0.7"));
  const std::string publicKey = testing::base64(key.publicKeyText());
  const auto before = snapshotTree(apps);
  const std::string bytes = testing::readFile(archive);
  std::string tampered = bytes;
  // Flips a single bit in the middle and keeps the length.
  tampered[tampered.size() / 2] ^= 1;
  const std::string older = key.sign(archive, false, "2.0.5");
  const std::string good = key.sign(archive);
  // Each row trips a different check. The second passes the unchanged 2.0.7 archive with a
  // signature made for 2.0.5 and is refused as 2.0.5, so the version comes from the signature, not
  // from the archive's contents.
  const std::tuple<std::string, std::string, std::string, std::string> refused[] = {
      {tampered, good, "2.0.7", "The signature verification failed"},
      {bytes, older, "2.0.5",
       "The signed release 2.0.5 is not newer than the running version 2.0.6"},
      {bytes, good, "2.0.8", "The signed release is version 2.0.7, not the offered 2.0.8"},
  };
  for (const auto& [data, sig, version, message] : refused) {
    try {
      installVerifiedAsAdmin(data, sig, version, publicKey, "2.0.6", bundle);
      ADD_FAILURE() << message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_TRUE(snapshotTree(apps) == before) << message;
  }
  // Files the user owns become root's, without group or other write.
  testing::run({"chown", "-R", "65534:65534", bundle.string()});
  installVerifiedAsAdmin(bytes, good, "2.0.7", publicKey, "2.0.6", bundle);
  EXPECT_EQ(testing::run({(bundle / "Contents/MacOS/tarnwick").string()}), "2.0.7\n");
  for (const auto& e : fs::recursive_directory_iterator(bundle)) {
    struct stat st {};
    // Uses lstat so that a link is examined itself, not the file it points to.
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << e.path();
    // Links are skipped because Linux reports mode 0777 for them. The mask 022 selects the write
    // bits of group and others.
    if (!S_ISLNK(st.st_mode)) EXPECT_EQ(st.st_mode & 022, 0u) << e.path();
  }
  expectOnlyBundleIn(apps);
}

}  // namespace
}  // namespace tarnwick::updater
