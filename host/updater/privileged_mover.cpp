/*
 * Builds the arguments for the privileged run and carries out that run. The entry point
 * runAdminInstall finds the bundle, reads the archive and signature into memory and hands them to
 * installVerifiedAsAdmin, which verifies before it touches the disk, unpacks into a new folder
 * beside the bundle and exchanges the two. Failures travel as exceptions up to runAdminInstall,
 * which turns them into a message and an exit status.
 */
#include "host/updater/privileged_mover.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "host/updater/bundle_location.h"
#include "host/updater/extract_archive.h"
#include "host/updater/install_update.h"
#include "host/updater/minisign.h"
#include "host/updater/signed_release.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry owned by root, without group or other write; links are changed themselves.
void makeRootOwned(const fs::path& root) {
  auto fix = [](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("cannot read " + p.string());
    if (::lchown(p.c_str(), 0, 0) != 0)
      throw std::runtime_error("cannot give " + p.string() + " to root");
    // The mask drops group and other write as well as setuid and setgid: 04775 becomes 0755. Links
    // are skipped because chmod would follow them and change their target.
    if (!S_ISLNK(st.st_mode) && ::chmod(p.c_str(), st.st_mode & 07755 & ~(S_ISUID | S_ISGID)) != 0)
      throw std::runtime_error("cannot protect " + p.string());
  };
  // The iterator does not yield the root folder itself, so it is fixed separately.
  fix(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) fix(entry.path());
}

}  // namespace

// The order must match what runAdminInstall reads once the flag has been taken off: archive,
// signature, version.
std::vector<std::string> adminInstallArguments(const AdminInstallRequest& request) {
  return {kAdminInstallFlag, request.archive.string(), request.signature.string(), request.version};
}

void installVerifiedAsAdmin(const std::string& archive, const std::string& signatureText,
                            const std::string& offeredVersion, const std::string& publicKey,
                            const std::string& currentVersion, const fs::path& bundle) {
  // The key is encoded twice: this decoding yields the key file's text, and parse then decodes the
  // key line within it.
  const auto key = MinisignPublicKey::parse(decodeBase64(publicKey));
  const auto signature = MinisignSignature::parse(signatureText);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()),
                                            archive.size());
  verifyMinisign(key, signature, bytes);
  requireSignedVersion(signature, SemVer::parse(offeredVersion), SemVer::parse(currentVersion));

  // Created by this side in a folder the user cannot write: nobody else can change it.
  std::string pattern =
      (bundle.parent_path() / ("." + bundle.filename().string() + ".admin-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real path; for /opt/app
  // it starts with "/opt/.app.admin-".
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a folder beside " + bundle.string());
  const fs::path staged = pattern;
  try {
    extractUpdateArchive(bytes, staged);
    // Ownership and modes are settled before the exchange, so the new files already have them when
    // they appear at the bundle's path.
    makeRootOwned(staged);
    ::chmod(staged.c_str(), 0755);
    exchangeFolders(staged, bundle);
  } catch (...) {
    // The error_code overload keeps a failed cleanup from replacing the exception being rethrown.
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    throw;
  }
  std::error_code ignored;
  fs::remove_all(staged, ignored);  // now the old bundle
}

int runAdminInstall(const std::vector<std::string>& args, const std::string& publicKey,
                    const std::string& currentVersion, const fs::path& executable) {
  try {
    if (args.size() != 3) throw std::runtime_error("expected: archive signature version");
    const auto bundle = bundleOfExecutable(executable);
    if (!bundle) throw std::runtime_error("Failed to determine updater package extract path.");
    if (const auto manager = bundlePackageManager(*bundle))
      throw std::runtime_error("this copy is updated by " + *manager);
    // Read once into memory: what is verified is what is unpacked.
    installVerifiedAsAdmin(readWhole(args[0]), readWhole(args[1]), args[2], publicKey,
                           currentVersion, *bundle);
    // PkexecMover reports success just for exit status 0.
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "administrator update failed: " << e.what() << std::endl;
    return 1;
  }
}

// Within single quotes the shell treats just the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text gives '', still
// one argument.
std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace tarnwick::updater
