#include "host/updater/install_update.h"

#include <unistd.h>

#include <algorithm>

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

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Incompressible, so that a cut archive is cut inside an entry.
std::string noise(std::size_t n) {
  std::string out(n, '\0');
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
  return makeTarGz({
      {ArchiveEntry::Dir, top + "/", "", 0755},
      {ArchiveEntry::Dir, top + "/Contents/", "", 0755},
      {ArchiveEntry::File, top + "/Contents/Info.plist", "<plist>" + version + "</plist>", 0644},
      // Parents of this entry are not listed: they must be created.
      {ArchiveEntry::File, top + "/Contents/MacOS/tarnwick", "#!/bin/sh\necho " + version + "\n",
       0755},
      {ArchiveEntry::File, top + "/Contents/Resources/deep/er/data.bin", noise(70000), 0644},
      {ArchiveEntry::Symlink, top + "/Contents/Resources/current", "deep/er", 0777},
      {ArchiveEntry::Hardlink, top + "/Contents/Resources/copy.bin",
       top + "/Contents/Resources/deep/er/data.bin"},
  });
}

class UpdaterInstallTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir{"install"};
  fs::path apps = dir / "Applications";
  fs::path bundle = apps / "Tarnwick.app";
  void SetUp() override { testing::makeBundle(bundle, "2.0.6"); }

  // Nothing but the bundle is left in its folder (no temporary folders).
  void expectOnlyBundleIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tarnwick.app"});
  }
};

TEST_F(UpdaterInstallTest, ReplacesContentsAndKeepsPathAndName) {
  testing::writeFile(bundle / "Contents/Resources/obsolete.txt", "old");
  installUpdate(bytesOf(releaseArchive("Renamed-2.0.7.app", "2.0.7")), bundle, {});

  EXPECT_EQ(testing::readFile(bundle / "Contents/MacOS/tarnwick"), "#!/bin/sh\necho 2.0.7\n");
  EXPECT_EQ(testing::readFile(bundle / "Contents/Info.plist"), "<plist>2.0.7</plist>");
  EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/obsolete.txt"));
  EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/version.txt"));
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
  };
  const auto before = snapshotTree(apps);
  for (const auto& [name, entries] : cases) {
    EXPECT_ANY_THROW(installUpdate(bytesOf(makeTarGz(entries)), bundle, {})) << name;
    EXPECT_TRUE(snapshotTree(apps) == before) << name;
    EXPECT_FALSE(fs::exists(dir / "evil")) << name;
  }
  std::string truncated = releaseArchive("Tarnwick.app", "2.0.7");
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
    FAIL();
  } catch (const UnsafeArchiveEntry& e) {
    EXPECT_STREQ(e.what(),
                 "The update archive was refused: the entry `X.app/l` is a symbolic link to an "
                 "absolute path");
  }
}

TEST_F(UpdaterInstallTest, FailedFinalMovePutsTheOldBundleBack) {
  const auto before = snapshotTree(apps);
  InstallHooks hooks;
  int moves = 0;
  hooks.moveFolder = [&](const fs::path& from, const fs::path& to) {
    if (++moves == 2)  // the new bundle into place
      throw fs::filesystem_error("cannot move folder", from, to,
                                 std::make_error_code(std::errc::no_space_on_device));
    moveFolder(from, to);
  };
  try {
    installUpdate(bytesOf(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  EXPECT_EQ(moves, 3);
  EXPECT_TRUE(snapshotTree(apps) == before);
  expectOnlyBundleIn(apps);
}

TEST_F(UpdaterInstallTest, MoveAcrossFileSystemsCopiesTheTree) {
  // /dev/shm is a different file system from the test folder on most machines.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP();
  testing::ScratchDir other("xdev");
  const fs::path shm = fs::path("/dev/shm") / other.path().filename();
  fs::create_directories(shm);
  const auto before = snapshotTree(bundle);
  moveFolder(bundle, shm / "moved.app");
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_EQ(snapshotTree(shm / "moved.app"), before);
  fs::remove_all(shm);
}

// A stand-in for the platform's administrator prompt: it records the call and, when the
// user "agrees", runs the same replacement script the platform runs, with full rights.
class FakeAdminPrompt {
 public:
  bool agree = false;
  std::vector<std::pair<fs::path, fs::path>> calls;
  bool operator()(const fs::path& source, const fs::path& target) {
    calls.emplace_back(source, target);
    if (!agree) return false;
    testing::run({"/bin/sh", "-c", replaceFolderScript(), "sh", target.string(), source.string(),
                  asidePathFor(target).string()});
    return true;
  }
};

TEST_F(UpdaterInstallTest, UnwritableFolderAsksForAdministratorRights) {
  FakeAdminPrompt prompt;
  InstallHooks hooks;
  hooks.replaceWithAdminRights = [&](const fs::path& s, const fs::path& t) { return prompt(s, t); };
  const auto before = snapshotTree(apps);
  fs::permissions(apps, fs::perms(0555));

  {
    testing::WithoutPermissionOverride asUser;
    try {
      installUpdate(bytesOf(releaseArchive("Tarnwick.app", "2.0.7")), bundle, hooks);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to move the new app into place");
    }
  }
  ASSERT_EQ(prompt.calls.size(), 1u);
  EXPECT_EQ(prompt.calls[0].second, bundle);
  EXPECT_FALSE(fs::exists(prompt.calls[0].first)) << "the unpacked update is removed";
  EXPECT_TRUE(snapshotTree(apps) == before);

  prompt.agree = true;
  {
    testing::WithoutPermissionOverride asUser;
    installUpdate(bytesOf(releaseArchive("Other.app", "2.0.7")), bundle, hooks);
  }
  EXPECT_EQ(prompt.calls.size(), 2u);
  EXPECT_EQ(testing::readFile(bundle / "Contents/Info.plist"), "<plist>2.0.7</plist>");
  fs::permissions(apps, fs::perms(0755));
  expectOnlyBundleIn(apps);
}

TEST_F(UpdaterInstallTest, ReplacementScriptKeepsTheOldFolderWhenTheNewOneCannotMove) {
  const auto before = snapshotTree(apps);
  const fs::path missing = dir / "no-such-update";
  EXPECT_THROW(testing::run({"/bin/sh", "-c", replaceFolderScript(), "sh", bundle.string(),
                             missing.string(), asidePathFor(bundle).string()}),
               std::runtime_error);
  EXPECT_TRUE(snapshotTree(apps) == before);
  expectOnlyBundleIn(apps);
  // Paths are arguments, so quotes and shell syntax in them are just names.
  const fs::path odd = apps / "it's $(touch pwned) \"x\".app";
  fs::create_directories(odd / "old");
  fs::create_directories(dir / "new/fresh");
  testing::run({"/bin/sh", "-c", replaceFolderScript(), "sh", odd.string(), (dir / "new").string(),
                asidePathFor(odd).string()});
  EXPECT_TRUE(fs::exists(odd / "fresh"));
  EXPECT_FALSE(fs::exists(odd / "old"));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace tarnwick::updater

namespace tarnwick::updater {
namespace {

// The platform's mover either replaces the folder (pkexec present and the user allowed) or
// reports failure with the old folder in place; it never loses it.
TEST(UpdaterPrivilegedMover, ReplacesOrLeavesTheTargetIntact) {
  testing::ScratchDir dir("mover");
  const fs::path target = dir / "Tarnwick.app", source = dir / "update";
  testing::makeBundle(target, "2.0.6");
  testing::makeBundle(source, "2.0.7");
  const auto mover = makePlatformPrivilegedMover();
  if (mover->replaceWithAdminRights(source, target)) {
    EXPECT_EQ(testing::readFile(target / "Contents/Resources/version.txt"), "2.0.7\n");
    EXPECT_FALSE(fs::exists(source));
  } else {
    EXPECT_EQ(testing::readFile(target / "Contents/Resources/version.txt"), "2.0.6\n");
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_TRUE(names == std::vector<std::string>{"Tarnwick.app"} ||
              names == (std::vector<std::string>{"Tarnwick.app", "update"}));
}

}  // namespace
}  // namespace tarnwick::updater
