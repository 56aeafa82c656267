/*
 * Carries an update across to a process with administrator rights and installs it there.
 * adminInstallArguments() builds the command line on the asking side; runAdminInstall() receives
 * its three values and finds the bundle from its own executable. installVerifiedAsAdmin() then
 * copies the archive into a private folder, verifies and unpacks that copy, hands the result to
 * root and exchanges it with the installed bundle. The order is essential: nothing is unpacked
 * before the signature holds, and the installed bundle is not touched before the new one is
 * complete.
 */
#include "host/updater/privileged_mover.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "host/updater/bundle_location.h"
#include "host/updater/download_folder.h"
#include "host/updater/extract_archive.h"
#include "host/updater/install_update.h"
#include "host/updater/minisign.h"
#include "host/updater/runnable_bundle.h"
#include "host/updater/signed_release.h"
#include "host/updater/unique_fd.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

// Opens a path the user named as a regular file only: no FIFO, device or link.
UniqueFd openRegularFile(const fs::path& path, struct stat& st) {
  // O_NONBLOCK keeps open() from waiting for a writer if the path is a FIFO, and O_NOFOLLOW
  // refuses a link as the last path component. The type is checked on the descriptor, so the file
  // checked is the file read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw std::runtime_error("cannot read " + path.string());
  return fd;
}

// A signature file is a few lines; anything larger is not one.
std::string readSignatureFile(const fs::path& path) {
  constexpr std::size_t kMaxSignatureBytes = 64 << 10;
  struct stat st {};
  const UniqueFd fd = openRegularFile(path, st);
  // One byte more than the limit tells a file of exactly 65536 bytes, which is accepted, from a
  // longer one, without relying on the reported size.
  std::string text(kMaxSignatureBytes + 1, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + path.string());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > kMaxSignatureBytes) throw std::runtime_error(path.string() + " is no signature file");
  text.resize(done);
  return text;
}

void copyRegularFile(const fs::path& from, const fs::path& to) {
  struct stat st {};
  const UniqueFd in = openRegularFile(from, st);
  ArchiveWriter out(to);
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  while (true) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + from.string());
    if (n == 0) break;
    out.write({buffer.data(), static_cast<std::size_t>(n)});
  }
  out.close();
}

// Every entry owned by root, without group or other write; links are changed themselves.
void makeRootOwned(const fs::path& root) {
  auto fix = [](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("cannot read " + p.string());
    if (::lchown(p.c_str(), 0, 0) != 0)
      throw std::runtime_error("cannot give " + p.string() + " to root");
    // chmod() follows links and would change the target, so links are left out. The mask drops
    // group and other write as well as setuid and setgid: 0775 becomes 0755, and 04777 becomes
    // 0755.
    if (!S_ISLNK(st.st_mode) && ::chmod(p.c_str(), st.st_mode & 07755 & ~(S_ISUID | S_ISGID)) != 0)
      throw std::runtime_error("cannot protect " + p.string());
  };
  fix(root);
  // The iterator does not yield root itself, hence the separate call above, and by default it does
  // not descend into linked folders.
  for (const auto& entry : fs::recursive_directory_iterator(root)) fix(entry.path());
}

}  // namespace

// runAdminInstall() expects the last three in this order, without the flag.
std::vector<std::string> adminInstallArguments(const AdminInstallRequest& request) {
  return {kAdminInstallFlag, request.archive.string(), request.signature.string(), request.version};
}

void installVerifiedAsAdmin(const fs::path& archive, const std::string& signatureText,
                            const std::string& offeredVersion, const std::string& publicKey,
                            const std::string& currentVersion, const fs::path& bundle) {
  // The public key arrives as base64 around the whole key file text, the signature as plain text.
  // All four values are parsed before the folder exists, so malformed input leaves nothing to
  // clean up.
  const auto key = MinisignPublicKey::parse(decodeBase64(publicKey));
  const auto signature = MinisignSignature::parse(signatureText);
  const SemVer offered = SemVer::parse(offeredVersion);
  const SemVer running = SemVer::parse(currentVersion);

  // Created by this side in a folder the user cannot write: nobody else can change what is
  // in it. The archive is copied in first, so what is verified is what is unpacked.
  std::string pattern =
      (bundle.parent_path() / ("." + bundle.filename().string() + ".admin-XXXXXX")).string();
  // mkdtemp() fills in the six X's in place and creates the folder with mode 0700. For a bundle
  // /opt/App the name starts with /opt/.App.admin-.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a folder beside " + bundle.string());
  const fs::path folder = pattern;
  const fs::path copy = folder / "update.tar.gz";
  const fs::path staged = folder / bundle.filename();
  try {
    copyRegularFile(archive, copy);
    const UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw std::runtime_error("cannot read " + copy.string());
    verifyMinisignFile(key, signature, fd.get());
    // Has to follow the verification: only then is the trusted comment in signature known to come
    // from the key's holder.
    requireSignedVersion(signature, offered, running);
    fs::create_directory(staged);
    extractUpdateArchive(copy, staged);
    requireRunnableBundle(staged, bundle);
    // Done before the exchange, so the bundle never goes live with files that another user owns.
    makeRootOwned(staged);
    ::chmod(staged.c_str(), 0755);
    exchangeFolders(staged, bundle);
  } catch (...) {
    std::error_code ignored;
    // The error_code overload does not throw, so a failed cleanup cannot replace the exception
    // being passed on.
    fs::remove_all(folder, ignored);
    throw;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);  // the copy, and now the old bundle
}

// Returns 0 on success and 1 on failure, with the reason on stderr. The target bundle is derived
// from executable and not from args, so the caller cannot choose which folder gets replaced.
int runAdminInstall(const std::vector<std::string>& args, const std::string& publicKey,
                    const std::string& currentVersion, const fs::path& executable) {
  try {
    if (args.size() != 3) throw std::runtime_error("expected: archive signature version");
    const auto bundle = bundleOfExecutable(executable);
    if (!bundle) throw std::runtime_error("Failed to determine updater package extract path.");
    if (const auto manager = bundlePackageManager(*bundle))
      throw std::runtime_error("this copy is updated by " + *manager);
    installVerifiedAsAdmin(args[0], readSignatureFile(args[1]), args[2], publicKey, currentVersion,
                           *bundle);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "administrator update failed: " << e.what() << std::endl;
    return 1;
  }
}

// Wraps text in single quotes, where a shell takes each character literally. A quote inside closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text gives
// '', which still counts as one argument.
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
