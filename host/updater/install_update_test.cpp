/*
 * Runs the update installer against real folders and real archives and checks what is left on
 * disk. The fixture puts a 2.0.6 bundle in an Applications folder of its own; the builders make
 * archive bytes in memory, which are written outside that folder and handed to installUpdate or,
 * for the administrator side, to installVerifiedAsAdmin. Tests of a refusal compare a snapshot of
 * Applications from before with one from after, so both a half-done change and a forgotten
 * temporary folder show up. Broken bundles are derived from the valid release entries by changing
 * one thing, so that the expected message has one cause.
 */
#include "host/updater/install_update.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "host/updater/download_folder.h"
#include "host/updater/extract_archive.h"
#include "host/updater/privileged_mover.h"
#include "host/updater/runnable_bundle.h"
#include "host/updater/test_support.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::makeTarGz;
using testing::snapshotTree;

// Incompressible, so that a cut archive is cut inside an entry.
std::string noise(std::size_t n) {
  std::string out(n, '\0');
  // The seed must not be zero, since the shifts and xors below would then yield zeros for ever. It
  // is fixed, so equal lengths give equal bytes on every run: data.bin and copy.bin have the same
  // content.
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The cast keeps the low 8 of the 32 bits; the full state carries on to the next byte.
    c = static_cast<char>(x);
  }
  return out;
}

// Both values go in without XML escaping, so they must not contain `<` or `&`. The install test
// also compares the unpacked file with this function's result byte for byte.
std::string plistNaming(const std::string& executable, const std::string& version) {
  return "<plist><dict><key>CFBundleExecutable</key><string>" + executable +
         "</string><key>CFBundleVersion</key><string>" + version + "</string></dict></plist>";
}

// The entries of a release archive of the kind make-bundle.sh produces, under any top folder
// name; the executables are real ELF programs that print the version.
std::vector<ArchiveEntry> releaseEntries(const std::string& top, const std::string& version) {
  // The link's target is relative to the folder holding the link, so `current` leads to
  // Contents/Resources/deep/er, which exists only as the unlisted parent of data.bin. Both
  // executables get the same bytes whatever the version.
  return {
      {ArchiveEntry::Dir, top + "/", "", 0755},
      {ArchiveEntry::Dir, top + "/Contents/", "", 0755},
      {ArchiveEntry::File, top + "/Contents/Info.plist", plistNaming("tarnwick", version), 0644},
      // Parents of this entry are not listed: they must be created.
      {ArchiveEntry::File, top + "/Contents/MacOS/tarnwick", testing::testAppBytes(), 0755},
      {ArchiveEntry::File, top + "/Contents/MacOS/tarnwick-worker", testing::testAppBytes(), 0755},
      {ArchiveEntry::File, top + "/Contents/Resources/version.txt", version + "\n", 0644},
      {ArchiveEntry::File, top + "/Contents/Resources/deep/er/data.bin", noise(70000), 0644},
      {ArchiveEntry::Symlink, top + "/Contents/Resources/current", "deep/er", 0777},
      {ArchiveEntry::File, top + "/Contents/Resources/copy.bin", noise(70000), 0644},
  };
}

std::string releaseArchive(const std::string& top, const std::string& version) {
  return makeTarGz(releaseEntries(top, version));
}

// GoogleTest constructs a new fixture for each test, so no test sees a bundle that another has
// changed.
class UpdaterInstallTest : public ::testing::Test {
 protected:
  // Must stay the first member: apps and bundle are computed from it in declaration order, and it
  // is destroyed after them.
  testing::ScratchDir dir{"install"};
  fs::path apps = dir / "Applications";
  fs::path bundle = apps / "Tarnwick.app";
  // Numbers the archive files, so that several can lie side by side in one test, as the intact and
  // the tampered one do.
  int archives = 0;
  void SetUp() override { testing::makeBundle(bundle, "2.0.6"); }

  // The archive bytes as a file outside the bundle's folder, as a download lies.
  fs::path archive(const std::string& bytes) {
    // Written to dir, not to apps: a file in apps would change the snapshots and fail
    // expectOnlyBundleIn.
    const fs::path path = dir / ("archive-" + std::to_string(archives++) + ".tar.gz");
    testing::writeFile(path, bytes);
    return path;
  }

  // Nothing but the bundle is left in its folder (no temporary folders).
  void expectOnlyBundleIn(const fs::path& folder) {
    // Directory iteration also reports names that begin with a dot, so a leftover
    // `.Tarnwick.app.update-…` folder fails the comparison, as does a missing bundle.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tarnwick.app"});
  }
};

TEST_F(UpdaterInstallTest, ReplacesContentsAndKeepsPathAndName) {
  // The release has no such file. It disappears only if the whole folder is exchanged; unpacking
  // over the old bundle would keep it.
  testing::writeFile(bundle / "Contents/Resources/obsolete.txt", "old");
  // The archive's top folder is deliberately named differently from the installed bundle, which
  // must keep its own name. With empty hooks, a need for administrator rights would end in an
  // exception.
  installUpdate(archive(releaseArchive("Renamed-2.0.7.app", "2.0.7")), bundle, {});

  EXPECT_EQ(testing::readFile(bundle / "Contents/Info.plist"), plistNaming("tarnwick", "2.0.7"));
  EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/obsolete.txt"));
  // read_symlink returns the stored text, which shows that the link stayed a relative link; the
  // next check reads a file through it.
  EXPECT_EQ(fs::read_symlink(bundle / "Contents/Resources/current"), "deep/er");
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
  // Several cases begin with a harmless entry, so the bad one comes after something could already
  // have been unpacked. In the symlink chain, `here` points to its own folder, so `here/..` is
  // really the folder above the top one, although shortening the text alone would give the top
  // folder itself.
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
  // One snapshot serves the whole loop because no case may change anything; after a case that
  // does, the later comparisons fail too.
  const auto before = snapshotTree(apps);
  for (const auto& [name, entries] : cases) {
    EXPECT_ANY_THROW(installUpdate(archive(makeTarGz(entries)), bundle, {})) << name;
    EXPECT_TRUE(snapshotTree(apps) == before) << name;
    // The staging folder lies in apps, so one step up from it would land in the snapshot. Two
    // steps up is dir, which the snapshot does not cover, hence the separate check.
    EXPECT_FALSE(fs::exists(dir / "evil")) << name;
  }
  std::string truncated = releaseArchive("Tarnwick.app", "2.0.7");
  truncated.resize(truncated.size() / 2);
  // Two kinds of damage: an archive that begins correctly and then ends early, and bytes that are
  // no archive from the start.
  for (const std::string& broken : {truncated, std::string("not an archive at all")}) {
    EXPECT_ANY_THROW(installUpdate(archive(broken), bundle, {}));
    EXPECT_TRUE(snapshotTree(apps) == before);
  }
  expectOnlyBundleIn(apps);
}

TEST_F(UpdaterInstallTest, RefusalNamesTheEntry) {
  try {
    // Extraction is called directly here, so the target folder has to be made first; installUpdate
    // gets its own from mkdtemp.
    fs::create_directories(dir / "out");
    extractUpdateArchive(archive(makeTarGz({{ArchiveEntry::Symlink, "X.app/l", "/etc"}})),
                         dir / "out");
    // Reached only when nothing was thrown. FAIL records the failure and returns from the test; it
    // throws nothing by default, so the handler below is not involved.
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
  // The hook runs outside installUpdate's try block, so Stop passes through unchanged. Unwinding
  // still destroys the staged folder object, which deletes the old bundle; a killed process would
  // not get that far, so the leftovers are made by hand below.
  hooks.afterExchange = [] { throw Stop{}; };
  EXPECT_THROW(installUpdate(archive(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks),
               Stop);
  EXPECT_EQ(testing::run({(bundle / "Contents/MacOS/tarnwick").string()}), "2.0.7\n");
  // The scope's clean-up ran; leave a leftover the way a killed process would.
  fs::create_directories(apps / ".Tarnwick.app.update-abc123/Contents");
  // The name matches the prefix `.Tarnwick.app.`, so this link is due for removal, and following
  // it would lead to the root of the file system.
  fs::create_directory_symlink("/", apps / ".Tarnwick.app.backup-link");
  // Another application's leftover: it does not start with `.Tarnwick.app.` and has to survive.
  fs::create_directories(apps / ".Other.app.update-x");
  removeLeftoverUpdateFolders(bundle);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(apps)) names.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorted by byte value, the dot comes before `T`.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".Other.app.update-x", "Tarnwick.app"}));
  EXPECT_TRUE(fs::exists("/etc")) << "links are removed, never followed";
}

TEST_F(UpdaterInstallTest, MoveAcrossFileSystemsCopiesTheTree) {
  // /dev/shm is a different file system from the test folder on most machines.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP();
  testing::ScratchDir other("xdev");
  // Only the name of the scratch folder is borrowed; the folder used here is a separate one that
  // its destructor does not cover, so the test removes it at the end.
  const fs::path shm = fs::path("/dev/shm") / other.path().filename();
  fs::create_directories(shm);
  const auto before = snapshotTree(bundle);
  // moveFolder tries a rename first and copies only when that fails with cross_device_link. Where
  // /dev/shm is on the same file system, the rename succeeds and the same expectations hold.
  moveFolder(bundle, shm / "moved.app");
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_EQ(snapshotTree(shm / "moved.app"), before);
  fs::remove_all(shm);
}

TEST_F(UpdaterInstallTest, UnwritableFolderAsksForAdministratorRights) {
  int calls = 0;
  bool agree = false;
  InstallHooks hooks;
  // Captured by reference, so setting agree later changes the answer of the hook already stored.
  hooks.installWithAdminRights = [&] {
    ++calls;
    return agree;
  };
  const auto before = snapshotTree(apps);
  // Without write permission on apps, mkdtemp fails, and installUpdate turns to the hook before
  // unpacking anything.
  fs::permissions(apps, fs::perms(0555));
  {
    // Root may write regardless of mode bits, so a run as root would not meet the permission error
    // without this scope.
    testing::WithoutPermissionOverride asUser;
    try {
      installUpdate(archive(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to move the new app into place");
    }
    agree = true;
    // The hook now returns true, so installUpdate returns normally, having touched nothing itself.
    installUpdate(archive(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks);
  }
  // Put back after the scope ends, so that the scratch folder can be cleaned up whatever the
  // checks below find.
  fs::permissions(apps, fs::perms(0755));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(snapshotTree(apps) == before) << "the privileged side does the installing";
}

// A download lies beside the bundle, or in the temporary folder when the bundle's folder is
// not the user's; either way in a folder of its own that goes with the download.
TEST_F(UpdaterInstallTest, DownloadsGetAPrivateFolderThatIsRemovedAfterwards) {
  fs::path beside, temporary;
  {
    DownloadFolder folder(bundle);
    beside = folder.path();
    EXPECT_EQ(beside.parent_path(), apps);
    EXPECT_TRUE(beside.filename().string().starts_with(".Tarnwick.app.download-"));
    EXPECT_EQ(fs::status(beside).permissions(), fs::perms::owner_all);
    ArchiveWriter out(folder.archive());
    out.write(std::vector<std::uint8_t>(1000, 7));
    // Closed before the size is read, so that all 1000 bytes are in the file.
    out.close();
    EXPECT_EQ(fs::file_size(folder.archive()), 1000u);
    // Never an existing file, nor through a link.
    EXPECT_THROW(ArchiveWriter{folder.archive()}, std::runtime_error);
    // The link's target does not exist. Opening it for writing in the ordinary way would create
    // dir/elsewhere, which is what the last check looks for.
    fs::create_symlink(dir / "elsewhere", folder.path() / "link");
    EXPECT_THROW(ArchiveWriter{folder.path() / "link"}, std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  }
  EXPECT_FALSE(fs::exists(beside));
  fs::permissions(apps, fs::perms(0555));
  {
    testing::WithoutPermissionOverride asUser;
    DownloadFolder folder(bundle);
    temporary = folder.path();
  }
  fs::permissions(apps, fs::perms(0755));
  EXPECT_EQ(temporary.parent_path(), fs::temp_directory_path());
  // The name carries the process id, which lets a later start tell the folder of a running process
  // from an abandoned one.
  EXPECT_TRUE(temporary.filename().string().starts_with("tarnwick-update-" +
                                                        std::to_string(::getpid()) + "-"));
  EXPECT_FALSE(fs::exists(temporary));
  expectOnlyBundleIn(apps);

  // At the next start: a folder of an ended process goes, one of a running process stays.
  const fs::path ended = fs::temp_directory_path() / "tarnwick-update-999999999-abc123";
  // This test's own process id stands for a running process. The other id, 999999999, is above the
  // highest that Linux hands out, so no process can have it.
  const fs::path running =
      fs::temp_directory_path() / ("tarnwick-update-" + std::to_string(::getpid()) + "-abc123");
  fs::create_directories(ended / "inside");
  fs::create_directories(running);
  removeLeftoverTemporaryDownloads();
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running));
  // The clean-up rightly kept this folder, so the test has to delete it.
  fs::remove_all(running);
}

// Release entries with the one at path replaced (or dropped, without a replacement).
std::vector<ArchiveEntry> changed(const std::string& path, std::optional<ArchiveEntry> by) {
  // The replacement keeps the original's path and place in the order; its own path is ignored,
  // which is why callers leave it empty. A path that matches no entry gives back the unchanged
  // release.
  std::vector<ArchiveEntry> out;
  for (auto& e : releaseEntries("Tarnwick.app", "2.0.7")) {
    if (e.path != "Tarnwick.app/" + path)
      out.push_back(e);
    else if (by)
      out.push_back({by->kind, e.path, by->content, by->mode});
  }
  return out;
}

std::string withElfType(std::uint16_t type) {
  std::string bytes = testing::testAppBytes();
  // e_type is two bytes, low byte first on a little-endian machine: ET_REL, which is 1, becomes 01
  // 00. Only types below 256 fit.
  bytes[offsetof(Elf64_Ehdr, e_type)] = static_cast<char>(type);
  bytes[offsetof(Elf64_Ehdr, e_type) + 1] = 0;
  return bytes;
}

// A signed archive that would install a program the relaunch cannot start is refused before
// the bundle is touched.
TEST_F(UpdaterInstallTest, UnrunnableBundlesAreRefused) {
  const std::string exe = "Contents/MacOS/tarnwick", worker = "Contents/MacOS/tarnwick-worker";
  const std::string app = testing::testAppBytes();
  std::vector<ArchiveEntry> renamed =
      changed("Contents/Info.plist",
              ArchiveEntry{ArchiveEntry::File, "", plistNaming("tarnwick-new", "2.0.7")});
  // The original `tarnwick` stays in the archive and the newly named program is present and
  // executable, so the name in the plist is the only thing wrong.
  renamed.push_back({ArchiveEntry::File, "Tarnwick.app/Contents/MacOS/tarnwick-new", app, 0755});
  // The program is dropped and a folder of the same path added, so the path exists but is not a
  // file.
  std::vector<ArchiveEntry> folder = changed(exe, std::nullopt);
  folder.push_back({ArchiveEntry::Dir, "Tarnwick.app/" + exe + "/", "", 0755});
  // The first case lacks the programs as well, yet the expected message names Info.plist: that
  // check comes first.
  const std::pair<std::vector<ArchiveEntry>, std::string> cases[] = {
      {{{ArchiveEntry::File, "Tarnwick.app/Contents/Resources/readme.txt", "no bundle"}},
       "it holds no Contents/Info.plist"},
      {changed(exe, std::nullopt), "it holds no Contents/MacOS/tarnwick"},
      {changed(worker, std::nullopt), "it holds no Contents/MacOS/tarnwick-worker"},
      {changed("Contents/Info.plist", std::nullopt), "it holds no Contents/Info.plist"},
      {changed("Contents/Info.plist",
               ArchiveEntry{ArchiveEntry::File, "", "<plist><dict></dict></plist>"}),
       "its Contents/Info.plist names no executable"},
      {changed("Contents/Info.plist",
               ArchiveEntry{ArchiveEntry::File, "", plistNaming("../../bin/sh", "2.0.7")}),
       "its Contents/Info.plist names no executable"},
      {renamed, "its Contents/Info.plist names the executable `tarnwick-new`, not `tarnwick`"},
      {changed(exe, ArchiveEntry{ArchiveEntry::File, "", "#!/bin/sh\necho 2.0.7\n", 0755}),
       "its Contents/MacOS/tarnwick is not an ELF executable"},
      {changed(worker, ArchiveEntry{ArchiveEntry::File, "", withElfType(ET_REL), 0755}),
       "its Contents/MacOS/tarnwick-worker is not an ELF executable"},
      {changed(exe, ArchiveEntry{ArchiveEntry::File, "", testing::elfForAnotherMachine(), 0755}),
       "its Contents/MacOS/tarnwick is built for another kind of computer"},
      {changed(worker, ArchiveEntry{ArchiveEntry::File, "", app, 0644}),
       "its Contents/MacOS/tarnwick-worker is not executable"},
      {changed(exe, ArchiveEntry{ArchiveEntry::Symlink, "", "tarnwick-worker"}),
       "its Contents/MacOS/tarnwick is not a regular file"},
      {folder, "its Contents/MacOS/tarnwick is not a regular file"},
  };
  const auto before = snapshotTree(apps);
  for (const auto& [entries, why] : cases) {
    try {
      installUpdate(archive(makeTarGz(entries)), bundle, {});
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would end the test.
      ADD_FAILURE() << why;
    } catch (const UnrunnableBundle& e) {
      EXPECT_EQ(std::string(e.what()),
                "The update was refused: " + why + "; the installed program was left as it was");
    }
    EXPECT_TRUE(snapshotTree(apps) == before) << why;
  }
  expectOnlyBundleIn(apps);
}

// The privileged side copies and verifies the archive itself and installs a root-owned copy.
TEST_F(UpdaterInstallTest, AdministratorSideVerifiesAndInstallsARootOwnedCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::MinisignKeyPair key(dir / "key");
  const fs::path release = archive(releaseArchive("Tarnwick.app", "2.0.7"));
  const std::string publicKey = testing::base64(key.publicKeyText());
  const auto before = snapshotTree(apps);
  std::string tamperedBytes = testing::readFile(release);
  // Flips a single bit in the middle; the length stays the same, so only the content differs from
  // what was signed.
  tamperedBytes[tamperedBytes.size() / 2] ^= 1;
  const fs::path tampered = archive(tamperedBytes);
  const std::string older = key.sign(release, false, "2.0.5");
  const std::string good = key.sign(release);
  // The empty braces are an empty optional, so the worker is dropped. This archive gets a valid
  // signature of its own and is refused for its content.
  const fs::path workerless = archive(makeTarGz(changed("Contents/MacOS/tarnwick-worker", {})));
  const std::string workerlessSig = key.sign(workerless);
  // Each row holds the file, the signature, the offered version and the message. The 2.0.5 row
  // offers the version that was signed, so it fails only for not being newer than 2.0.6; the 2.0.8
  // row has a good signature but a different offer.
  const std::tuple<fs::path, std::string, std::string, std::string> refused[] = {
      {tampered, good, "2.0.7", "The signature verification failed"},
      {release, older, "2.0.5",
       "The signed release 2.0.5 is not newer than the running version 2.0.6"},
      {release, good, "2.0.8", "The signed release is version 2.0.7, not the offered 2.0.8"},
      {workerless, workerlessSig, "2.0.7",
       "The update was refused: it holds no Contents/MacOS/tarnwick-worker; the installed "
       "program was left as it was"},
      {dir / "missing.tar.gz", good, "2.0.7", "cannot read " + (dir / "missing.tar.gz").string()},
  };
  for (const auto& [file, sig, version, message] : refused) {
    try {
      installVerifiedAsAdmin(file, sig, version, publicKey, "2.0.6", bundle);
      ADD_FAILURE() << message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_TRUE(snapshotTree(apps) == before) << message;
  }
  // Files the user owns become root's, without group or other write.
  testing::run({"chown", "-R", "65534:65534", bundle.string()});
  installVerifiedAsAdmin(release, good, "2.0.7", publicKey, "2.0.6", bundle);
  EXPECT_EQ(testing::run({(bundle / "Contents/MacOS/tarnwick").string()}), "2.0.7\n");
  // Visits what lies below the bundle folder, not that folder itself, and does not descend through
  // links to folders.
  for (const auto& e : fs::recursive_directory_iterator(bundle)) {
    struct stat st {};
    // lstat examines a link itself; stat would report the owner and mode of its target.
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << e.path();
    // Linux reports mode 0777 for symbolic links, so the write check would fail on them without
    // meaning anything.
    if (!S_ISLNK(st.st_mode)) {
      // 022 selects the write bits of group and others: 0755 gives 0, whereas 0775 would give 020.
      EXPECT_EQ(st.st_mode & 022, 0u) << e.path();
    }
  }
  expectOnlyBundleIn(apps);
}

}  // namespace
}  // namespace tarnwick::updater
